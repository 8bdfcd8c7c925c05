// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QTimer>

class QLabel;
class QPushButton;

namespace vorn {

class TKURL2;

// The About box: created once at start, hidden, shown modally by "About".
class TAboutBox : public QDialog {
  Q_OBJECT

 public:
  explicit TAboutBox(QWidget* parent = nullptr);

  // Shows the box modally; returns when it has closed. The first showing
  // centres it on the screen, later ones leave it where it was last.
  int ShowModal();

  // True for a moment after each showing, while the box's frame is put
  // where it belongs.
  bool PlacementSettling() const { return settle_.isActive(); }

  // The window that OK shows and raises; the parent when none is given.
  void SetMainWindow(QWidget* window) { mainWindow_ = window; }
  QWidget* MainWindow() const;

  // Top-left of a window of the given outer size centred on a screen of
  // the given size: half pixels dropped, never above or left of 0.
  static QPoint CentredOrigin(const QSize& screen, const QSize& outer);

  static constexpr const char* kFeedbackAddress = "vorn-feedback@example.org";
  static constexpr const char* kWebAddress = "https://example.org/vorn/";
  static constexpr const char* kCopyrightLine = "\u00A9 2026 the VORN developers";

  QWidget* Panel1 = nullptr;
  QLabel* ProgramIcon = nullptr;
  QLabel* ProductName = nullptr;
  QLabel* Version = nullptr;
  QLabel* Copyright = nullptr;
  QLabel* Comments = nullptr;
  QPushButton* OKButton = nullptr;
  TKURL2* KURL21 = nullptr;
  TKURL2* KURL22 = nullptr;
  QLabel* Label1 = nullptr;

 public slots:
  void OKButtonClick();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void CreateControls();  // the layout
  QPoint WantedFramePos() const;
  void SettlePlacement();

  QPointer<QWidget> mainWindow_;
  bool placed_ = false;    // shown once: no more centring
  bool centring_ = false;  // the first showing, until its frame is known
  QPoint lastFramePos_;    // where the frame was when the box was last hidden
  QTimer settle_;
  int settleTries_ = 0;
};

// The one About box, made by the program block after the main window.
extern TAboutBox* AboutBox;

}  // namespace vorn
