// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/xsession.h"

#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "support/private_bus.h"

namespace vorn::test {

// Runs a private X session for the tests. Start() claims a display number, starts Xvfb on it and
// then icewm; programs launched afterwards get an environment without the host's desktop settings.
// Windows are queried, and the pointer and keyboard driven, by running command-line tools through
// Run() and parsing their text, while SelectionOwner() asks the server directly. children_ owns
// the long-running processes; xvfb_, wm_ and bus_ are plain pointers into it, so Stop() clears
// them together. Waits for windows and servers poll through WaitUntil(), which keeps the test's
// own events going.
void AddLeakSuppressions(QProcessEnvironment& env) {
  const QString lsan = env.value("LSAN_OPTIONS");
  // Options already set are kept in front, joined by a colon: "verbosity=1" becomes
  // "verbosity=1:suppressions=" and the path.
  env.insert("LSAN_OPTIONS", (lsan.isEmpty() ? "" : lsan + ":") +
                                 "suppressions=" + QStringLiteral(VORN_LSAN_SUPPRESSIONS));
}

// The condition is tested before the deadline, so a timeout of 0 still tests it once and a success
// during the last sleep is not lost. The call can overrun timeoutMs by an interval and the time
// cond itself takes.
bool WaitUntil(const std::function<bool()>& cond, int timeoutMs, int intervalMs) {
  QDeadlineTimer deadline(timeoutMs);
  for (;;) {
    if (cond()) return true;
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, intervalMs);
    // processEvents() returns at once when nothing is pending, so without this sleep the loop
    // would spin and start tools without pause.
    QThread::msleep(static_cast<unsigned long>(intervalMs));
  }
}

namespace {

// How long a server or window manager may take to come up on a loaded
// two-core machine; only a failing start waits that long.
constexpr int kStartMs = 60000;
// How long a window manager may take to answer a step of the pointer there.
constexpr int kStepMs = 20000;

const QStringList kTools = {"Xvfb", "icewm", "xdotool", "xprop", "xwininfo", "import"};

// Reads "0x2a" and "42" both as 42. On failure *id keeps its old value.
bool ParseId(const QString& text, quint64* id) {
  bool ok = false;
  const quint64 v =
      text.startsWith("0x") ? text.mid(2).toULongLong(&ok, 16) : text.toULongLong(&ok, 10);
  if (ok) *id = v;
  return ok;
}

QString Hex(quint64 id) {
  return "0x" + QString::number(id, 16);
}

QList<quint64> ParseIdLines(const QByteArray& out) {
  QList<quint64> ids;
  for (const QByteArray& line : out.split('\n')) {
    quint64 id = 0;
    if (!line.trimmed().isEmpty() && ParseId(QString::fromLatin1(line.trimmed()), &id)) ids << id;
  }
  return ids;
}

// Everything after "ATOM(TYPE) = " (or "ATOM(TYPE):"), empty when the
// property is not set.
QString PropertyValue(const QByteArray& out) {
  const QString text = QString::fromUtf8(out).trimmed();
  if (text.contains("not found") || text.contains("no such atom")) return {};
  // The first ")" ends the type: "_NET_FRAME_EXTENTS(CARDINAL) = 6, 6, 20, 6" gives "6, 6, 20, 6".
  // The form with a colon can run over several lines, which are kept for WmState() to search.
  const int close = text.indexOf(')');
  if (close < 0) return {};
  QString rest = text.mid(close + 1);
  if (rest.startsWith(" = ")) return rest.mid(3).trimmed();
  if (rest.startsWith(":")) return rest.mid(1).trimmed();
  return rest.trimmed();
}

}  // namespace

std::optional<WindowInfo> ParseWinInfo(const QByteArray& text) {
  const QString s = QString::fromUtf8(text);
  WindowInfo info;
  static const QRegularExpression idRe(R"(Window id: (0x[0-9a-fA-F]+)\s*(.*))");
  const auto idm = idRe.match(s);
  if (!idm.hasMatch() || !ParseId(idm.captured(1), &info.id)) return std::nullopt;
  QString name = idm.captured(2).trimmed();
  // A window without a name is reported by unquoted text, which becomes an empty name. Trimming
  // happened outside the quotes, so spaces inside them survive; captions that begin with a space
  // depend on that.
  if (name.startsWith('"') && name.endsWith('"') && name.size() >= 2)
    name = name.mid(1, name.size() - 2);
  else
    name.clear();
  info.name = name;
  // The match is case-sensitive, so "Border width:" is not taken for "Width:". The sign is allowed
  // because a window can lie left of or above the screen.
  auto field = [&](const char* key, bool* ok) {
    const QRegularExpression re(QString::fromLatin1(key) + R"(:\s+(-?\d+))");
    const auto m = re.match(s);
    *ok = m.hasMatch();
    return m.hasMatch() ? m.captured(1).toInt() : 0;
  };
  bool ok1, ok2, ok3, ok4;
  const int x = field("Absolute upper-left X", &ok1);
  const int y = field("Absolute upper-left Y", &ok2);
  const int w = field("Width", &ok3);
  const int h = field("Height", &ok4);
  // A rectangle with a part missing is refused as a whole, so callers do not work with zeros that
  // look like a real position.
  if (!(ok1 && ok2 && ok3 && ok4)) return std::nullopt;
  info.rect = QRect(x, y, w, h);
  info.viewable = s.contains("Map State: IsViewable");
  info.overrideRedirect = s.contains("Override Redirect State: yes");
  return info;
}

std::vector<TreeNode> ParseTree(const QByteArray& text) {
  std::vector<TreeNode> nodes;
  std::vector<std::pair<int, int>> stack;  // (indent, node index)
  // Groups 4 and 5 are the size, 6 and 7 the position within the parent, 8 and 9 the position on
  // the screen. Lines of another shape, such as the one for the root window, do not match and are
  // skipped.
  static const QRegularExpression lineRe(
      R"(^(\s*)(0x[0-9a-fA-F]+) (.*)\s(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s+\+(-?\d+)\+(-?\d+)\s*$)");
  for (const QByteArray& raw : text.split('\n')) {
    const auto m = lineRe.match(QString::fromUtf8(raw));
    if (!m.hasMatch()) continue;
    TreeNode n;
    if (!ParseId(m.captured(2), &n.id)) continue;
    const QString mid = m.captured(3);
    if (mid.startsWith('"')) {
      // The name ends at the quote followed by ": (", not at the first quote, so a name may
      // contain quotes itself.
      const int end = mid.indexOf(QStringLiteral("\": ("));
      n.name = end > 0 ? mid.mid(1, end - 1) : mid.mid(1);
    }
    n.rect = QRect(m.captured(8).toInt(), m.captured(9).toInt(), m.captured(4).toInt(),
                   m.captured(5).toInt());
    // Children follow their parent with a deeper indent, and the stack holds the open ancestors.
    // With indents 5, 8, 8 the third line pops the second and gets the first as its parent, at
    // depth 1. A window directly below the root has parent -1 and depth 0.
    const int indent = m.captured(1).size();
    while (!stack.empty() && stack.back().first >= indent) stack.pop_back();
    n.parent = stack.empty() ? -1 : stack.back().second;
    n.depth = static_cast<int>(stack.size());
    nodes.push_back(n);
    stack.emplace_back(indent, static_cast<int>(nodes.size()) - 1);
  }
  return nodes;
}

namespace {

QByteArray LockPath(int display) {
  return "/tmp/.X" + QByteArray::number(display) + "-lock";
}

// The process named in a lock file, or 0.
pid_t LockHolder(int display) {
  QFile f(QString::fromLatin1(LockPath(display)));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  // Text that is not a number gives 0, the same as a file that cannot be read.
  return static_cast<pid_t>(f.readLine().trimmed().toLong());
}

// Xvfb's -displayfd leaves no lock file, so an X server that finds its
// display by the lock files (KWin's Xwayland does) takes the same number
// and removes the socket file as stale; a program in a network namespace
// reaches the server only through that file. So the session claims its
// display as X servers do, by linking a complete lock file in place, and
// treats a lock whose process is gone as free.
bool ClaimDisplay(int display) {
  const QByteArray lock = LockPath(display);
  // A further attempt follows only after a dead process's lock was removed. Another server may
  // take the name in between, so the tries are limited, and Start() then goes on to the next
  // number.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // The temporary file is in the same folder as the lock because a hard link cannot cross file
    // systems.
    char temp[] = "/tmp/.vorn-xlock-XXXXXX";
    const int fd = mkstemp(temp);
    if (fd < 0) return false;
    char text[16];
    // The process id is padded to ten characters and followed by a newline, which makes the 11
    // bytes written below.
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(getpid()));
    const bool wrote = write(fd, text, 11) == 11;
    // mkstemp() creates the file for its owner alone; servers of other users must be able to read
    // the process id too.
    fchmod(fd, 0444);
    close(fd);
    // link() fails when the name exists, so two claimants cannot both succeed, and nobody sees a
    // half-written lock.
    const bool linked = wrote && link(temp, lock.constData()) == 0;
    // Saved here because unlink() may change errno before it is tested.
    const int err = errno;
    unlink(temp);
    if (linked) return true;
    if (!wrote || err != EEXIST) return false;
    const pid_t holder = LockHolder(display);
    // Signal 0 sends nothing and only asks whether the process exists. ESRCH alone means it is
    // gone; a refusal for lack of permission means it lives under another user. Ids of 0 or less
    // are sorted out first, as kill() would take them for process groups, and such a lock counts
    // as held.
    if (holder <= 0 || kill(holder, 0) == 0 || errno != ESRCH) return false;
    unlink(lock.constData());
  }
  return false;
}

void ReleaseDisplay(int display) {
  // The lock goes only if it names this process, so one that another server has taken since stays.
  // -1 stands for no claimed display.
  if (display >= 0 && LockHolder(display) == getpid()) unlink(LockPath(display).constData());
}

}  // namespace

XSession::XSession() = default;

XSession::~XSession() {
  Stop();
}

QStringList MissingOf(const QStringList& tools) {
  QStringList missing;
  for (const QString& t : tools)
    if (QStandardPaths::findExecutable(t).isEmpty()) missing << t;
  return missing;
}

QStringList XSession::MissingTools() {
  return MissingOf(kTools);
}

// The returned pointer stays valid as children_ grows, because the list holds pointers to the
// processes. Output and errors stay separate, unlike in Launch(), so the display number or bus
// address on stdout is not mixed with messages. Gives nullptr when the program does not start
// within 10 seconds.
QProcess* XSession::StartChild(const QString& program, const QStringList& args,
                               const QProcessEnvironment& env, const QString& workDir) {
  auto p = std::make_unique<QProcess>();
  p->setProcessEnvironment(env);
  if (!workDir.isEmpty()) p->setWorkingDirectory(workDir);
  p->start(program, args);
  if (!p->waitForStarted(10000)) return nullptr;
  children_.push_back(std::move(p));
  return children_.back().get();
}

bool XSession::Start(QString* error, QSize screen) {
  auto fail = [&](const QString& why) {
    // The log has to be read before Stop(), which destroys the processes it comes from.
    if (error) *error = why + "\n" + ServerLog();
    Stop();
    return false;
  };
  // Starting again ends the old session first, and this also empties display_, which the loop
  // below tests.
  Stop();
  tmp_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/vorn-xsession-XXXXXX");
  if (!tmp_->isValid()) return fail("cannot create a temporary folder");
  runtimeDir_ = tmp_->filePath("runtime");
  home_ = tmp_->filePath("home");
  if (!QDir().mkpath(runtimeDir_) || !QDir().mkpath(home_)) return fail("cannot create folders");
  // The XDG base directory specification requires a runtime folder that only its owner can access.
  QFile::setPermissions(runtimeDir_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

  // The first display whose lock is ours and which Xvfb can listen on (a
  // server without a lock file may hold it). -nolock: the lock is ours.
  // -displayfd writes the number to the given descriptor, our stdout pipe,
  // once the server listens. -noreset: by default the server resets when
  // its last client leaves, and refuses connections meanwhile; a window
  // manager or program started right after the last one ended (between two
  // cases, or with the window manager stopped) would then find no display
  // and end.
  QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
  const QString geometry = QString("%1x%2x24").arg(screen.width()).arg(screen.height());
  for (int n = 0; n < 1000 && display_.isEmpty(); ++n) {
    if (!ClaimDisplay(n)) continue;
    xvfb_ = StartChild("Xvfb",
                       {":" + QString::number(n), "-nolock", "-displayfd", "1", "-screen", "0",
                        geometry, "-nolisten", "tcp", "-noreset"},
                       base, tmp_->path());
    if (!xvfb_) {
      ReleaseDisplay(n);
      return fail("Xvfb did not start");
    }
    QByteArray number;
    const bool answered = WaitUntil(
        [&] {
          // The number may arrive in pieces, so it is collected up to the newline. A server that
          // has ended also stops the wait, instead of using up the whole timeout.
          number += xvfb_->readAllStandardOutput();
          return number.contains('\n') || xvfb_->state() != QProcess::Running;
        },
        kStartMs);
    if (answered && number.trimmed() == QByteArray::number(n)) {
      display_ = ":" + QString::number(n);
      lockedDisplay_ = n;
      break;
    }
    // A server that ended is taken as unable to listen on this number, and the loop tries the
    // next. One still running without the right answer would hardly do better there, so that is an
    // error. State and errors are read now because the process is destroyed below.
    const bool ended = xvfb_->state() != QProcess::Running;
    const QString log = QString::fromLocal8Bit(xvfb_->readAllStandardError());
    StopProgram(xvfb_, 5000);
    // xvfb_ is the last entry here, since nothing else was started after it. It must be cleared as
    // well, or ServerLog() and Stop() would use a destroyed process.
    children_.pop_back();
    xvfb_ = nullptr;
    // lockedDisplay_ is set only on success, so Stop() would not release this number.
    ReleaseDisplay(n);
    if (!ended) return fail("Xvfb gave no display number\n" + log);
  }
  if (display_.isEmpty()) return fail("no free X display");

  QString why;
  if (!StartWindowManager(&why)) return fail(why);
  return true;
}

bool XSession::StartWindowManager(QString* error) {
  auto fail = [&](const QString& why) {
    if (error) *error = why;
    return false;
  };
  if (!xvfb_ || xvfb_->state() != QProcess::Running) return fail("no X server");
  // A running window manager is left alone. After StopWindowManager() a new process is added, and
  // the ended one stays in children_ until Stop().
  if (wm_ && wm_->state() != QProcess::NotRunning) return true;
  const QProcessEnvironment wmEnv = Environment();
  wm_ = StartChild("icewm", {}, wmEnv, home_);
  if (!wm_) return fail("icewm did not start");
  const bool wmUp = WaitUntil(
      [&] {
        // An ended icewm stops the wait early with true, which is why its state is tested again
        // after the wait.
        if (wm_->state() != QProcess::Running) return true;
        // A window manager that was stopped leaves the id of its gone
        // check window behind.
        const quint64 check = RootPropertyWindow("_NET_SUPPORTING_WM_CHECK");
        return check != 0 && Info(check).has_value();
      },
      kStartMs, 100);
  if (!wmUp || wm_->state() != QProcess::Running)
    return fail(QString("icewm did not come up (%1): %2")
                    .arg(wm_->state() == QProcess::Running
                             ? QString("still starting")
                             : "exit " + QString::number(wm_->exitCode()))
                    .arg(QString::fromLocal8Bit(wm_->readAllStandardError())));
  // icewm answers the check before its taskbar and tray are laid out: wait
  // for both, and for the tray selection to be owned (a tray icon docks only
  // once it is).
  const bool laidOut = WaitUntil(
      [&] {
        if (wm_->state() != QProcess::Running) return true;
        bool taskPane = false, tray = false;
        for (const TreeNode& n : Tree()) {
          taskPane |= n.name == "TaskPane";
          tray |= n.name == "SystemTray";
        }
        // With the tray switched off by SetXEmbedTray(false) the taskbar alone is enough; waiting
        // for the tray would then run into the timeout.
        return taskPane && (!xembedTray_ || (tray && SelectionOwner("_NET_SYSTEM_TRAY_S0") != 0));
      },
      kStartMs, 100);
  if (!laidOut || wm_->state() != QProcess::Running)
    return fail("icewm's taskbar or tray did not come up: " +
                QString::fromLocal8Bit(wm_->readAllStandardError()));
  return true;
}

quint64 XSession::SelectionOwner(const char* selection) const {
  xcb_connection_t* c = xcb_connect(qPrintable(display_), nullptr);
  quint64 owner = 0;
  // xcb_connect() returns an object even when it fails, so the error has to be asked for, and
  // xcb_disconnect() is due in both cases. Replies are allocated by the library and freed here.
  // The result is 0 when the selection has no owner or the server cannot be reached.
  if (!xcb_connection_has_error(c)) {
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(selection)), selection),
        nullptr);
    if (atom) {
      if (xcb_get_selection_owner_reply_t* r =
              xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr)) {
        owner = r->owner;
        std::free(r);
      }
      std::free(atom);
    }
  }
  xcb_disconnect(c);
  return owner;
}

void XSession::SetXEmbedTray(bool on) {
  // Needs a started session, as home_ is set by Start(), which also resets this flag through
  // Stop(). A running icewm has already read its preferences, so the order is StopWindowManager(),
  // SetXEmbedTray(), StartWindowManager().
  xembedTray_ = on;
  const QString dir = home_ + "/.icewm";
  QFile prefs(dir + "/preferences");
  if (on) {
    prefs.remove();
    return;
  }
  QDir().mkpath(dir);
  if (!prefs.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
      prefs.write("TaskBarEnableSystemTray=0\n") < 0)
    qWarning("cannot write %s", qPrintable(prefs.fileName()));
}

bool XSession::StartBus(QString* error) {
  auto fail = [&](const QString& why) {
    if (error) *error = why;
    StopBus();
    return false;
  };
  StopBus();
  if (!tmp_) return fail("no session");
  const QString config = tmp_->filePath("session-bus.conf");
  if (!WritePrivateBusConfig(config)) return fail("cannot write " + config);
  bus_ = StartChild("dbus-daemon", {"--config-file=" + config, "--nofork", "--print-address=1"},
                    QProcessEnvironment::systemEnvironment(), tmp_->path());
  if (!bus_) return fail("dbus-daemon did not start");
  // Environment() hands this address out from now on. A program launched earlier keeps the
  // environment it started with, so the bus has to be up before Launch().
  busAddress_ = ReadBusAddress(*bus_);
  if (busAddress_.isEmpty())
    return fail("dbus-daemon gave no address: " +
                QString::fromLocal8Bit(bus_->readAllStandardError()));
  return true;
}

void XSession::StopBus() {
  if (bus_) StopProgram(bus_, 2000);
  // The ended process stays in children_ until Stop(); only the pointer and the address are
  // dropped.
  bus_ = nullptr;
  busAddress_.clear();
}

void XSession::StopWindowManager() {
  // wm_ is kept, so StartWindowManager() can see that the process has ended.
  if (wm_) StopProgram(wm_, 2000);
}

void XSession::Stop() {
  // Programs first, then the window manager, then the server.
  for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
    // Going backwards ends the latest program first. The bus, if started, is among these programs
    // too.
    QProcess* p = it->get();
    if (p != wm_ && p != xvfb_) StopProgram(p, 2000);
  }
  if (wm_) StopProgram(wm_, 2000);
  if (xvfb_) StopProgram(xvfb_, 5000);
  children_.clear();
  // Released after the server has ended; earlier, another session could claim the number while
  // Xvfb still listens on it.
  ReleaseDisplay(lockedDisplay_);
  lockedDisplay_ = -1;
  wm_ = nullptr;
  xvfb_ = nullptr;
  bus_ = nullptr;
  busAddress_.clear();
  xembedTray_ = true;
  display_.clear();
  // The folder goes last, because the processes had their home, runtime and working folders in it.
  tmp_.reset();
}

bool XSession::Running() const {
  return xvfb_ && wm_ && xvfb_->state() == QProcess::Running && wm_->state() == QProcess::Running;
}

QProcessEnvironment XSession::Environment() const {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // These would point programs at the host's display, session bus or settings, or change how Qt
  // draws and scales. Without the XDG folders programs fall back to the ones below HOME, which is
  // the session's own.
  for (const char* v :
       {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE",
        "DESKTOP_SESSION", "SESSION_MANAGER", "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY",
        "QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS",
        "QT_AUTO_SCREEN_SCALE_FACTOR", "QT_ENABLE_HIGHDPI_SCALING", "XDG_CONFIG_HOME",
        "XDG_DATA_HOME", "XDG_CACHE_HOME"})
    env.remove(QString::fromLatin1(v));
  env.insert("DISPLAY", display_);
  AddLeakSuppressions(env);
  if (!busAddress_.isEmpty()) env.insert("DBUS_SESSION_BUS_ADDRESS", busAddress_);
  env.insert("XDG_RUNTIME_DIR", runtimeDir_);
  env.insert("HOME", home_);
  return env;
}

QProcess* XSession::Launch(const QString& program, const QStringList& args,
                           const QString& workDir) {
  auto p = std::make_unique<QProcess>();
  p->setProcessEnvironment(Environment());
  // Errors and output come in one stream, in the order written, so a failed case can print both
  // with a single read.
  p->setProcessChannelMode(QProcess::MergedChannels);
  p->setWorkingDirectory(workDir.isEmpty() ? home_ : workDir);
  p->start(program, args);
  if (!p->waitForStarted(10000)) return nullptr;
  children_.push_back(std::move(p));
  return children_.back().get();
}

void XSession::StopProgram(QProcess* p, int graceMs) {
  if (!p || p->state() == QProcess::NotRunning) return;
  p->terminate();  // SIGTERM to this process's PID only
  // A program that ignores SIGTERM is killed after graceMs. The second wait lets QProcess collect
  // the ended process, so its state is right for later checks.
  if (!p->waitForFinished(graceMs)) {
    p->kill();
    p->waitForFinished(5000);
  }
}

bool XSession::WaitForExit(QProcess* p, int timeoutMs) {
  return WaitUntil([p] { return p->state() == QProcess::NotRunning; }, timeoutMs);
}

ToolResult RunTool(const QString& tool, const QStringList& args, const QProcessEnvironment& env,
                   int timeoutMs) {
  ToolResult r;
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(tool, args);
  r.started = p.waitForStarted(10000);
  if (!r.started) return r;
  r.finished = p.waitForFinished(timeoutMs);
  // A tool that hangs is killed, but what it printed so far is still returned, with finished
  // false.
  if (!r.finished) {
    p.kill();
    p.waitForFinished(2000);
  }
  // A tool that crashed or was killed has no exit code of its own and gets -1.
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = p.readAllStandardOutput();
  r.err = p.readAllStandardError();
  return r;
}

ToolResult XSession::Run(const QString& tool, const QStringList& args, int timeoutMs) const {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", display_);
  env.remove("XAUTHORITY");
  return RunTool(tool, args, env, timeoutMs);
}

QList<quint64> XSession::SearchByPid(qint64 pid, bool onlyVisible) const {
  QStringList args = {"search"};
  if (onlyVisible) args << "--onlyvisible";
  args << "--pid" << QString::number(pid);
  // The exit code is not looked at: a search without a match and one that failed without output
  // both give an empty list.
  return ParseIdLines(Run("xdotool", args).out);
}

QList<quint64> XSession::SearchByName(const QString& regex, bool onlyVisible) const {
  QStringList args = {"search"};
  if (onlyVisible) args << "--onlyvisible";
  args << "--name" << regex;
  return ParseIdLines(Run("xdotool", args).out);
}

std::optional<WindowInfo> XSession::Info(quint64 id) const {
  const ToolResult r = Run("xwininfo", {"-id", Hex(id)});
  // Windows can vanish between being listed and being asked about, so callers take an empty answer
  // as a window that is gone.
  if (!r.ok()) return std::nullopt;
  return ParseWinInfo(r.out);
}

std::optional<WindowInfo> XSession::WaitForWindow(
    qint64 pid, const std::function<bool(const WindowInfo&)>& pred, int timeoutMs) const {
  std::optional<WindowInfo> found;
  WaitUntil(
      [&] {
        for (quint64 id : SearchByPid(pid)) {
          const auto info = Info(id);
          // Without pred the first viewable window matches, and that can be a menu or tooltip;
          // pred has to rule those out where it matters.
          if (info && info->viewable && (!pred || pred(*info))) {
            found = info;
            return true;
          }
        }
        return false;
      },
      timeoutMs, 100);
  return found;
}

std::vector<TreeNode> XSession::Tree() const {
  const ToolResult r = Run("xwininfo", {"-root", "-tree"});
  if (!r.ok()) return {};
  return ParseTree(r.out);
}

std::vector<TreeNode> XSession::TrayIcons() const {
  const std::vector<TreeNode> nodes = Tree();
  std::vector<TreeNode> icons;
  for (const TreeNode& n : nodes) {
    // Windows directly below the root have parent -1, which must not reach the index below. parent
    // counts in the whole tree, so nodes is kept unfiltered.
    if (n.parent < 0 || n.rect.size() != QSize(24, 24)) continue;
    if (nodes[static_cast<size_t>(n.parent)].name == "YXTrayEmbedder") icons.push_back(n);
  }
  return icons;
}

QString XSession::Property(quint64 id, const QString& atom) const {
  const ToolResult r = Run("xprop", {"-id", Hex(id), atom});
  if (!r.ok()) return {};
  return PropertyValue(r.out);
}

QStringList XSession::NetWmState(quint64 id) const {
  QStringList states;
  for (const QString& s : Property(id, "_NET_WM_STATE").split(',', Qt::SkipEmptyParts))
    states << s.trimmed();
  return states;
}

QList<int> XSession::FrameExtents(quint64 id) const {
  QList<int> v;
  for (const QString& s : Property(id, "_NET_FRAME_EXTENTS").split(',', Qt::SkipEmptyParts)) {
    bool ok = false;
    const int n = s.trimmed().toInt(&ok);
    if (!ok) return {};
    v << n;
  }
  // The order is left, right, top, bottom. A property that is unset or does not have four numbers
  // gives an empty list.
  return v.size() == 4 ? v : QList<int>();
}

QList<quint64> XSession::MotifHints(quint64 id) const {
  QList<quint64> v;
  for (const QString& s : Property(id, "_MOTIF_WM_HINTS").split(',', Qt::SkipEmptyParts)) {
    quint64 n = 0;
    // ParseId() is used because it reads both hexadecimal and decimal values. One unreadable value
    // empties the whole list, so that no value slips into another's position.
    if (!ParseId(s.trimmed(), &n)) return {};
    v << n;
  }
  return v;
}

QString XSession::WmState(quint64 id) const {
  static const QRegularExpression re(R"(window state:\s*(\w+))");
  const auto m = re.match(Property(id, "WM_STATE"));
  return m.hasMatch() ? m.captured(1) : QString();
}

QString XSession::NetWmName(quint64 id) const {
  QString v = Property(id, "_NET_WM_NAME");
  if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"')) v = v.mid(1, v.size() - 2);
  return v;
}

QStringList XSession::WindowTypes(quint64 id) const {
  QStringList types;
  for (const QString& s : Property(id, "_NET_WM_WINDOW_TYPE").split(',', Qt::SkipEmptyParts))
    types << s.trimmed();
  return types;
}

quint64 XSession::RootPropertyWindow(const QString& atom) const {
  // The short timeout suits StartWindowManager(), which polls this while icewm is still coming up.
  const ToolResult r = Run("xprop", {"-root", atom}, 5000);
  if (!r.ok()) return 0;
  static const QRegularExpression re(R"(window id # (0x[0-9a-fA-F]+))");
  const auto m = re.match(QString::fromLatin1(r.out));
  quint64 id = 0;
  return m.hasMatch() && ParseId(m.captured(1), &id) ? id : 0;
}

std::optional<QRect> XSession::OuterRect(quint64 id) const {
  const auto info = Info(id);
  if (!info) return std::nullopt;
  QList<int> e = FrameExtents(id);
  if (e.isEmpty()) e = {0, 0, 0, 0};
  // A client area of 300x100 at 100,200 with extents 6, 6, 20, 6 gives 312x126 at 94,180. A window
  // without extents keeps its own rectangle.
  return info->rect.adjusted(-e[0], -e[2], e[1], e[3]);
}

bool XSession::MoveMouse(QPoint p) const {
  // Not --sync: it waits for a motion that never comes when the pointer is
  // already there.
  if (!Run("xdotool", {"mousemove", QString::number(p.x()), QString::number(p.y())}).ok())
    return false;
  // Success means the pointer was read back at p. A point outside the screen cannot be reached and
  // fails after 3 seconds.
  return WaitUntil([&] { return MousePosition() == p; }, 3000, 10);
}

bool XSession::Click(QPoint p, int button) const {
  return MoveMouse(p) && Run("xdotool", {"click", QString::number(button)}).ok();
}

bool XSession::MouseDown(int button) const {
  return Run("xdotool", {"mousedown", QString::number(button)}).ok();
}

bool XSession::MouseUp(int button) const {
  return Run("xdotool", {"mouseup", QString::number(button)}).ok();
}

QPoint XSession::MousePosition() const {
  const ToolResult r = Run("xdotool", {"getmouselocation", "--shell"});
  static const QRegularExpression xr(R"(X=(-?\d+))"), yr(R"(Y=(-?\d+))");
  const QString s = QString::fromLatin1(r.out);
  const auto mx = xr.match(s), my = yr.match(s);
  // No place on the screen has these coordinates, so a failed query does not pass for a position.
  if (!mx.hasMatch() || !my.hasMatch()) return {-1, -1};
  return {mx.captured(1).toInt(), my.captured(1).toInt()};
}

bool XSession::Keys(const QStringList& keys) const {
  // No window is named, so the keys go wherever the keyboard input goes at that moment, such as an
  // open menu.
  return Run("xdotool", QStringList{"key", "--delay", "50"} + keys).ok();
}

bool XSession::Drag(QPoint from, QPoint to, int steps, const std::function<bool()>& moved) const {
  if (steps < 1) steps = 1;
  if (!MoveMouse(from) || !MouseDown(1)) return false;
  bool ok = true;
  for (int i = 1; i <= steps && ok; ++i) {
    // Multiplying before dividing puts the last step exactly on the target: a way of 80,16 in 8
    // steps advances 10,2 at a time.
    const QPoint p = from + (to - from) * i / steps;
    ok = MoveMouse(p);
    // The first motion starts the window manager's move; wait until it has
    // taken the pointer before sending the rest. A window manager that took
    // it after that motion moves the window at the next one: the pointer
    // keeps stepping a pixel back and forth until the window moves.
    if (ok && i == 1 && moved) {
      QDeadlineTimer nudge(500);
      bool back = false;
      ok = WaitUntil(
          [&] {
            if (moved()) return true;
            if (nudge.hasExpired()) {
              back = !back;
              MoveMouse(back ? p + QPoint(0, 1) : p);
              nudge.setRemainingTime(500);
            }
            return false;
          },
          kStepMs, 20);
      if (!ok) qWarning("drag: the window did not follow the pointer's first step");
      // After an odd number of nudges the pointer is one pixel low, so it returns to p before the
      // next step.
      if (ok && back) ok = MoveMouse(p);
    }
  }
  // The release comes first in the condition so that it also happens after a failed step;
  // otherwise the button would stay down for whatever follows.
  return MouseUp(1) && ok;
}

bool XSession::ScreenshotRoot(const QString& path) const {
  return Run("import", {"-window", "root", path}, 30000).ok();
}

bool XSession::Screenshot(const QString& path, const QRect& r) const {
  // An area of 412x46 at 100,200 becomes "412x46+100+200". +repage then drops the offset that
  // cropping leaves in the image.
  const QString crop = QString("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
  return Run("import", {"-window", "root", "-crop", crop, "+repage", path}, 30000).ok();
}

QImage XSession::Grab(const QRect& r) const {
  // Shared by all sessions of the process, so no two grabs use the same file name. The file can be
  // removed below because QImage has read the pixels by then.
  static int counter = 0;
  const QString path = QString("%1/grab-%2.png").arg(TempPath()).arg(++counter);
  if (!Screenshot(path, r)) return {};
  QImage img(path);
  QFile::remove(path);
  return img;
}

QString XSession::ServerLog() const {
  QString log;
  // Reading empties the buffers, so a second call gives only what was written since the first.
  if (xvfb_) log += "Xvfb: " + QString::fromLocal8Bit(xvfb_->readAllStandardError()) + "\n";
  if (wm_) log += "icewm: " + QString::fromLocal8Bit(wm_->readAllStandardError()) + "\n";
  return log;
}

}  // namespace vorn::test
