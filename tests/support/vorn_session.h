// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The base of an end-to-end test class that runs the real program in a
// private X session: each case copies the program into a fresh folder (so
// the settings file it writes beside itself never touches the build
// tree's), starts it there, finds its windows, opens its menus, drags the
// strip and reads back the settings it wrote. The test class derives from
// QObject first and from this second, and calls InitTestCase() and
// EndProgram() from its own initTestCase() and cleanup().

#include <QElapsedTimer>
#include <QMap>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>

#include "support/xsession.h"

namespace vorn::test {

inline constexpr int kTimeoutMs = 20000;
// Longer than Qt's double-click interval (400 ms unless the desktop says).
inline constexpr int kClickGapMs = 700;
// The compact strip's outer size.
inline const QSize kCompact(412, 46);
// The full view's client size.
inline const QSize kFullClient(515, 270);
// The image's rectangle inside the strip's client area: the drag handle,
// where a right click opens the context menu.
inline const QRect kImage1(4, 14, 16, 16);

using Ini = QMap<QString, QMap<QString, QString>>;

// The settings file as a person reads it: [Section] headers, key=value lines.
Ini ReadIni(const QString& path);

// The grid row a first start shows on this machine, found with the ip tool:
// the interface of the first IPv4 default route, else the first that is up,
// not loopback and has an IPv4 address, counted in interface order; 0 for none.
int FirstStartRow();

// The window's caption in both views.
inline const QString kCaption = QStringLiteral(" VORN  1.3");

// The program's managed top-level window while it is shown (menus and
// tooltips are override-redirect windows of their own); 0 for none.
quint64 ShownMainWindow(const XSession& x, qint64 pid);
// The program's main window found by its caption, mapped or not.
quint64 ProgramWindow(const XSession& x, qint64 pid);

// PopupMenu1 from top to bottom while monitoring: the keyboard passes over
// separators and disabled items, so an item is reached by as many Down
// presses as there are enabled items up to it; -1 for no such item. This
// holds whatever the fonts make of the menu's size.
int MenuDownPresses(const QString& caption);
// Opens the context menu by a right click at `at` (a root position) and
// picks `caption` with the keyboard; whether the menu opened and closed.
// The caller keeps right clicks a double-click interval apart.
bool ChooseFromMenu(const XSession& x, qint64 pid, const QString& caption, QPoint at);

class VornSession {
 public:
  explicit VornSession(QString binary) : binary_(std::move(binary)) {}
  VornSession(const VornSession&) = delete;
  VornSession& operator=(const VornSession&) = delete;

 protected:
  // Checks the program is there and starts the X session (QtTest checks:
  // call from initTestCase()).
  void InitTestCase();
  // Stops the program of the case, with its output on a failed case.
  void EndProgram();

  // A fresh folder with a copy of the program; StartVorn() runs that copy
  // there (again after an Exit, for the next start).
  bool NewFolder();
  QProcess* StartVorn();
  bool StartInNewFolder() { return NewFolder() && StartVorn(); }
  QString IniPath() const { return dir_->filePath("vorn.ini"); }
  QString Log() const { return vorn_ ? QString::fromLocal8Bit(vorn_->readAll()) : QString(); }

  // The program's windows for failure messages; withNames adds each
  // window's name.
  QString DescribeWindows(bool withNames) const;

  // Two presses of one button within the double-click interval make a
  // double click: WaitClickGap() waits until the last click marked with
  // MarkClick() is far enough back.
  void WaitClickGap() const;
  void MarkClick() { lastClick_.start(); }

  // A viewable override-redirect window of the program (a menu or a
  // tooltip) that matches pred, polled every 100 ms.
  std::optional<WindowInfo> WaitForPopup(const std::function<bool(const WindowInfo&)>& pred,
                                         int timeoutMs) const;
  // Waits until the window is unmapped or gone.
  bool WaitHidden(quint64 id, int timeoutMs) const;

  // ShownMainWindow() and ProgramWindow() of the running program.
  quint64 MainWindow() const;
  quint64 AnyMainWindow() const;
  // ChooseFromMenu() with the click gap kept; warns when it fails.
  bool Choose(const QString& caption, QPoint at);

  // A point of the strip given in its client area's coordinates.
  QPoint StripPoint(quint64 id, QPoint clientPos) const;
  // Drags the strip by its image by delta, each step waited for until the
  // strip has begun to move; whether the drag could be made.
  bool DragStrip(quint64 id, QPoint delta) const;

  // The settings file after a normal end of a first start with the strip's
  // corner at `corner` (QtTest checks).
  void VerifySettingsAfterExit(QPoint corner, const QString& applicationState) const;

  XSession x_;
  QProcess* vorn_ = nullptr;
  QString shotDir_;

 private:
  QString binary_;
  std::unique_ptr<QTemporaryDir> dir_;
  QElapsedTimer lastClick_;
};

}  // namespace vorn::test
