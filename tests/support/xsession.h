// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A private X session for end-to-end tests of the real program: an Xvfb
// server on a free display with the icewm window manager, and the small
// X tools (xdotool, xprop, xwininfo, ImageMagick's import) to start
// programs in it, find their windows, read their properties, drive the
// pointer and keyboard and take screenshots. Everything is reached through
// child processes, so the test itself needs no Qt GUI and no X connection.
// Every process the session starts is stopped by its own PID.

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vorn::test {

// Polls cond every intervalMs (processing Qt events in between) until it
// holds or timeoutMs has passed; returns whether it held.
bool WaitUntil(const std::function<bool()>& cond, int timeoutMs, int intervalMs = 50);

struct ToolResult {
  bool started = false;   // the tool could be run at all
  bool finished = false;  // it ended within the timeout
  int exitCode = -1;
  QByteArray out;
  QByteArray err;
  bool ok() const { return started && finished && exitCode == 0; }
};

// The tools of the list that are not on the PATH.
QStringList MissingOf(const QStringList& tools);

// Runs a tool with the given environment, killed after timeoutMs.
ToolResult RunTool(const QString& tool, const QStringList& args, const QProcessEnvironment& env,
                   int timeoutMs);

// One window as xwininfo reports it: the rectangle of the window itself
// (for a managed client: its client area, without the frame) in root
// coordinates.
struct WindowInfo {
  quint64 id = 0;
  QRect rect;
  bool viewable = false;
  bool overrideRedirect = false;
  QString name;
};

// One line of `xwininfo -root -tree`: a window, its name, its geometry
// (position relative to its parent, and absolute), and its depth in the tree.
struct TreeNode {
  quint64 id = 0;
  QString name;  // without the quotes; empty for "(has no name)"
  QRect rect;    // absolute position, size
  int depth = 0;
  int parent = -1;  // index into the node list, -1 for root's children
};

// Points LSAN_OPTIONS at tests/lsan.supp, so that a sanitizer build of a
// program started in a session ends without the leaks of system libraries.
void AddLeakSuppressions(QProcessEnvironment& env);

class XSession {
 public:
  XSession();
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  // The executables the session needs that are not on PATH; empty when
  // all are there.
  static QStringList MissingTools();

  // Starts Xvfb (screen WxH, depth 24) on the first free display and icewm
  // with its own HOME, and waits until the window manager answers.
  bool Start(QString* error, QSize screen = QSize(1280, 800));
  void Stop();
  bool Running() const;
  // Stops the window manager (and with it the tray), or starts it again
  // and waits until it answers and its taskbar and tray are laid out.
  void StopWindowManager();
  bool StartWindowManager(QString* error);

  // A private session bus (dbus-daemon) for the programs started from now
  // on: Environment() then carries its DBUS_SESSION_BUS_ADDRESS. Without
  // one, programs run with no session bus. StopBus() ends it.
  bool StartBus(QString* error);
  void StopBus();
  QString BusAddress() const { return busAddress_; }

  // icewm's XEmbed tray (on unless switched off); takes effect at the next
  // start of the window manager.
  void SetXEmbedTray(bool on);

  QString Display() const { return display_; }
  // The environment for programs in the session: DISPLAY, a fresh 0700
  // XDG_RUNTIME_DIR, a temporary HOME, no Qt platform override and no
  // desktop-session variables of the developer's own session (nor its
  // session bus: only the private one, when started); LSAN_OPTIONS gains
  // the suppressions of system-library leaks (AddLeakSuppressions).
  QProcessEnvironment Environment() const;

  // Starts program in the session; the process belongs to the session and
  // is stopped by Stop() unless stopped earlier with StopProgram().
  QProcess* Launch(const QString& program, const QStringList& args = {},
                   const QString& workDir = {});
  // Asks the process to end (SIGTERM), then kills it after graceMs.
  void StopProgram(QProcess* p, int graceMs = 3000);
  // Waits for the process to end on its own; true when it did.
  static bool WaitForExit(QProcess* p, int timeoutMs);

  // Runs a tool with the session's DISPLAY.
  ToolResult Run(const QString& tool, const QStringList& args, int timeoutMs = 15000) const;

  // Windows.
  QList<quint64> SearchByPid(qint64 pid, bool onlyVisible = true) const;
  QList<quint64> SearchByName(const QString& regex, bool onlyVisible = true) const;
  std::optional<WindowInfo> Info(quint64 id) const;
  // Waits for a viewable window of pid whose info matches pred; returns it.
  std::optional<WindowInfo> WaitForWindow(qint64 pid,
                                          const std::function<bool(const WindowInfo&)>& pred,
                                          int timeoutMs) const;
  std::vector<TreeNode> Tree() const;
  // The tray icons: the 24x24 children of icewm's "YXTrayEmbedder".
  std::vector<TreeNode> TrayIcons() const;

  // Properties (xprop -id W). Raw returns the value text after " = " or
  // ": " (empty when the property is not set).
  QString Property(quint64 id, const QString& atom) const;
  QStringList NetWmState(quint64 id) const;
  // left, right, top, bottom, or empty when not set.
  QList<int> FrameExtents(quint64 id) const;
  // flags, functions, decorations, input mode, status; empty when not set.
  QList<quint64> MotifHints(quint64 id) const;
  // "Normal", "Iconic", "Withdrawn" or empty.
  QString WmState(quint64 id) const;
  QString NetWmName(quint64 id) const;
  QStringList WindowTypes(quint64 id) const;
  quint64 RootPropertyWindow(const QString& atom) const;
  // The owner of an X selection (e.g. the tray's _NET_SYSTEM_TRAY_S0); 0
  // for none.
  quint64 SelectionOwner(const char* selection) const;

  // The window's outer rectangle: its rect grown by _NET_FRAME_EXTENTS.
  std::optional<QRect> OuterRect(quint64 id) const;

  // Pointer and keyboard (XTest, through xdotool; never sent to a window).
  bool MoveMouse(QPoint rootPos) const;
  bool Click(QPoint rootPos, int button = 1) const;
  bool MouseDown(int button = 1) const;
  bool MouseUp(int button = 1) const;
  QPoint MousePosition() const;
  bool Keys(const QStringList& keys) const;
  // A left-button drag from `from` to `to` in `steps` moves; after the
  // first the rest wait until moved() (may be null) holds, and the drag
  // fails when it never does.
  bool Drag(QPoint from, QPoint to, int steps = 8, const std::function<bool()>& moved = {}) const;

  // Screenshots with ImageMagick's import: the whole screen, or a rectangle
  // of it (root coordinates).
  bool ScreenshotRoot(const QString& path) const;
  bool Screenshot(const QString& path, const QRect& rootRect) const;
  QImage Grab(const QRect& rootRect) const;  // null on failure

  // A scratch folder that lives as long as the session.
  QString TempPath() const { return tmp_ ? tmp_->path() : QString(); }
  // The stderr text of Xvfb and icewm so far (for failure messages).
  QString ServerLog() const;

 private:
  QProcess* StartChild(const QString& program, const QStringList& args,
                       const QProcessEnvironment& env, const QString& workDir);

  std::unique_ptr<QTemporaryDir> tmp_;
  QString display_;
  QString runtimeDir_;
  QString home_;
  QProcess* xvfb_ = nullptr;
  int lockedDisplay_ = -1;  // the display whose /tmp/.X<n>-lock is ours
  QProcess* wm_ = nullptr;
  QProcess* bus_ = nullptr;
  QString busAddress_;
  bool xembedTray_ = true;
  std::vector<std::unique_ptr<QProcess>> children_;
};

// Parses the text of `xwininfo -id W` (for tests of the parser itself).
std::optional<WindowInfo> ParseWinInfo(const QByteArray& text);
std::vector<TreeNode> ParseTree(const QByteArray& text);

}  // namespace vorn::test

// main() for a test that needs the X session's tools: exits with 77
// (skipped) and names what is missing when they are not installed.
#define VORN_XSESSION_TEST_MAIN(TestObject)                                   \
  int main(int argc, char** argv) {                                           \
    QCoreApplication app(argc, argv);                                         \
    const QStringList missing = vorn::test::XSession::MissingTools();         \
    if (!missing.isEmpty()) {                                                 \
      fprintf(stderr,                                                         \
              "SKIP: needs %s (Debian packages xvfb icewm xdotool x11-utils " \
              "imagemagick)\n",                                               \
              qPrintable(missing.join(", ")));                                \
      return 77;                                                              \
    }                                                                         \
    TestObject tc;                                                            \
    return QTest::qExec(&tc, argc, argv);                                     \
  }
