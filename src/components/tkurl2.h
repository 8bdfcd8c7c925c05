// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>

class QLabel;

namespace vorn {

// What the text of a link is: a web address or a mail address.
enum LinkType { ltURL = 0, ltEMAIL = 1 };

// A web or mail address shown as blue underlined text under a hand cursor;
// a click on the text hands it to the desktop's browser or mail program.
class TKURL2 : public QWidget {
  Q_OBJECT

 public:
  // Opens one URL; returns whether the desktop took it.
  using UrlOpener = std::function<bool(const QUrl&)>;

  explicit TKURL2(QWidget* parent = nullptr);
  ~TKURL2() override;

  // The text; setting it resizes the control to the text's width.
  QString URLorEMAIL() const;
  void SetURLorEMAIL(const QString& text);

  // Whether the text shows the control's hint as a tooltip.
  bool ShowHint() const;
  void SetShowHint(bool show);

  LinkType Choose() const { return FLinkKind; }
  void SetChoose(LinkType kind) { FLinkKind = kind; }

  // The control's hint, shown as the text's tooltip.
  QString Hint() const { return hint_; }
  void SetHint(const QString& hint) { hint_ = hint; }

  QLabel* Label() const { return FLabel; }

  // The URL a click on the text opens: the text itself, or "mailto:" and
  // the text for a mail address.
  QUrl LinkTarget() const;

  // Replaces the way links are opened (QDesktopServices::openUrl by
  // default) and returns the previous opener; an empty one restores the
  // default. Lets tests record links instead of starting a browser.
  static UrlOpener SetUrlOpener(UrlOpener opener);

 public slots:
  void LabelClick();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLabel* FLabel = nullptr;
  LinkType FLinkKind = ltURL;
  QString hint_;
  bool showHint_ = true;
  bool pressed_ = false;
};

}  // namespace vorn
