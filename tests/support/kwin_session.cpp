// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/kwin_session.h"

#include "support/private_bus.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>

namespace vorn::test {

namespace {

// Runs a headless KWin and its own D-Bus daemon out of a temporary folder and talks to them from
// outside. Start brings the daemon up first, because KWin needs its address in the environment,
// then polls until the Wayland socket, the X display and the X window manager are there. Questions
// about windows travel as small scripts loaded over D-Bus; their answers come back in KWin's
// output, which ReadLog gathers in log_. Windows, WindowOf and CloseWindowsOf rest on that path,
// so they need a started session.
const QStringList kTools = {"kwin_wayland", "Xwayland", "dbus-daemon", "dbus-send",
                            "xdotool",      "xprop",    "xwininfo"};


// The X display of the XWayland server KWin started: its child process
// named Xwayland, whose arguments begin with the display.
QString XwaylandDisplayOf(qint64 kwinPid) {
  const QDir tasks(QString("/proc/%1/task").arg(kwinPid));
  // The kernel lists children per thread, so each thread is asked: the one that started Xwayland
  // need not be the main thread.
  for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile children(tasks.filePath(tid + "/children"));
    if (!children.open(QIODevice::ReadOnly)) continue;
    for (const QByteArray& pid : children.readAll().split(' ')) {
      if (pid.trimmed().isEmpty()) continue;
      QFile cmdline(QString("/proc/%1/cmdline").arg(QString::fromLatin1(pid.trimmed())));
      if (!cmdline.open(QIODevice::ReadOnly)) continue;
      const QList<QByteArray> args = cmdline.readAll().split('\0');
      // The arguments in cmdline are separated by NUL bytes; endsWith also accepts a full path to
      // the program.
      if (args.isEmpty() || !args[0].endsWith("Xwayland")) continue;
      for (const QByteArray& a : args)
        if (a.startsWith(':')) return QString::fromLatin1(a);
    }
  }
  // Empty means not found yet; the poll in Start then tries again.
  return {};
}

// Takes out what would tie a child to the desktop the tests run from, or change Qt's platform,
// scaling or logging. The rest, PATH included, stays, and callers insert the session's own values
// afterwards.
QProcessEnvironment CleanEnvironment() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* v :
       {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE",
        "DESKTOP_SESSION", "SESSION_MANAGER", "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY",
        "QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS",
        "QT_AUTO_SCREEN_SCALE_FACTOR", "QT_ENABLE_HIGHDPI_SCALING", "XDG_CONFIG_HOME",
        "XDG_DATA_HOME", "XDG_CACHE_HOME", "QT_LOGGING_RULES"})
    env.remove(QString::fromLatin1(v));
  return env;
}

}  // namespace

KWinSession::~KWinSession() {
  Stop();
}

QStringList KWinSession::MissingTools() {
  return MissingOf(kTools);
}

// The process joins children_ only once it has started; the pointer returned is borrowed and valid
// until Stop. The order of joining matters, since Stop goes through it backwards.
QProcess* KWinSession::StartChild(const QString& program, const QStringList& args,
                                  const QProcessEnvironment& env) {
  auto p = std::make_unique<QProcess>();
  p->setProcessEnvironment(env);
  p->setProcessChannelMode(QProcess::MergedChannels);
  p->setWorkingDirectory(home_);
  p->start(program, args);
  if (!p->waitForStarted(10000)) return nullptr;
  children_.push_back(std::move(p));
  return children_.back().get();
}

bool KWinSession::Start(QString* error, int outputs) {
  auto fail = [&](const QString& why) {
    // The log is read before Stop, which clears kwin_ and with it the way to the last output.
    ReadLog();
    if (error) *error = why + "\n" + log_;
    Stop();
    return false;
  };
  // Ends an earlier session first, so Start can be called again; with nothing running this does no
  // harm.
  Stop();
  tmp_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/vorn-kwin-XXXXXX");
  if (!tmp_->isValid()) return fail("cannot create a temporary folder");
  runtimeDir_ = tmp_->filePath("runtime");
  home_ = tmp_->filePath("home");
  if (!QDir().mkpath(runtimeDir_) || !QDir().mkpath(home_)) return fail("cannot create folders");
  // XDG_RUNTIME_DIR has to belong to its user alone, with mode 0700.
  QFile::setPermissions(runtimeDir_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

  // The installed binary carries a file capability that a container may be
  // unable to grant, which makes its exec fail; a plain copy runs.
  const QString kwin = tmp_->filePath("kwin_wayland");
  if (!QFile::copy(QStandardPaths::findExecutable("kwin_wayland"), kwin) ||
      !QFile::setPermissions(kwin, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
    return fail("cannot copy kwin_wayland");

  const QString conf = tmp_->filePath("bus.conf");
  if (!WritePrivateBusConfig(conf)) return fail("cannot write bus.conf");
  bus_ = StartChild("dbus-daemon", {"--config-file=" + conf, "--nofork", "--print-address=1"},
                    CleanEnvironment());
  if (!bus_) return fail("dbus-daemon did not start");
  busAddress_ = ReadBusAddress(*bus_);
  if (busAddress_.isEmpty()) return fail("dbus-daemon gave no address");

  // A bare name, which Wayland resolves inside XDG_RUNTIME_DIR; hence the poll below looks for it
  // in runtimeDir_. Process 4321 gets vorn-wl-4321.
  socket_ = QString("vorn-wl-%1").arg(QCoreApplication::applicationPid());
  QProcessEnvironment env = CleanEnvironment();
  env.insert("XDG_RUNTIME_DIR", runtimeDir_);
  env.insert("HOME", home_);
  env.insert("DBUS_SESSION_BUS_ADDRESS", busAddress_);
  env.insert("QT_LOGGING_RULES", "kwin_scripting=true");  // the scripts' print()
  env.insert("KWIN_COMPOSE", "Q");                        // no OpenGL needed
  env.insert("KWIN_WAYLAND_NO_PERMISSION_CHECKS", "1");   // fake input from the tests
  kwin_ = StartChild(
      kwin,
      {"--virtual", "--width", "1280", "--height", "800", "--output-count",
       QString::number(outputs), "--xwayland", "--socket", socket_},
      env);
  if (!kwin_) return fail("kwin_wayland did not start");
  const bool up = WaitUntil(
      [&] {
        ReadLog();
        // True here only ends the wait early when KWin has exited; the state check after the wait
        // turns it into a failure.
        if (kwin_->state() != QProcess::Running) return true;
        if (!QFile::exists(QDir(runtimeDir_).filePath(socket_))) return false;
        // Kept once found, so later rounds skip the search through /proc and RunX has its display.
        if (xdisplay_.isEmpty()) xdisplay_ = XwaylandDisplayOf(kwin_->processId());
        // KWin's X window manager is up once it names its check window.
        return !xdisplay_.isEmpty() &&
               RunX("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}, 5000).out.contains("window id");
      },
      30000, 200);
  if (!up || kwin_->state() != QProcess::Running) return fail("KWin did not come up");
  // Only the round trip counts here: an empty list of windows passes, nullopt does not.
  if (!Windows()) return fail("KWin's scripting interface does not answer");
  return true;
}

// Stops the newest child first, so launched programs go before KWin and KWin before its bus. Each
// gets 3 s to end on request, then is killed. log_ and scripts_ are kept: the output can still be
// read afterwards, and script tags stay unique within it.
void KWinSession::Stop() {
  for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
    QProcess* p = it->get();
    if (p->state() == QProcess::NotRunning) continue;
    p->terminate();
    if (!p->waitForFinished(3000)) {
      p->kill();
      p->waitForFinished(5000);
    }
  }
  children_.clear();
  bus_ = kwin_ = nullptr;
  xdisplay_.clear();
  // Last, because removing the folder takes away the runtime directory and home the children were
  // using.
  tmp_.reset();
}

void KWinSession::ReadLog() {
  // readAll drains the process, so each piece of output is appended once; stderr is in it too, as
  // StartChild merges the channels.
  if (kwin_) log_ += QString::fromLocal8Bit(kwin_->readAll());
}

QProcessEnvironment KWinSession::Environment(bool withDisplay) const {
  QProcessEnvironment env = CleanEnvironment();
  env.insert("XDG_RUNTIME_DIR", runtimeDir_);
  env.insert("HOME", home_);
  env.insert("WAYLAND_DISPLAY", socket_);
  env.insert("XDG_SESSION_TYPE", "wayland");
  env.insert("DBUS_SESSION_BUS_ADDRESS", busAddress_);
  // Otherwise DISPLAY stays unset, CleanEnvironment having removed it, so the program cannot fall
  // back to XWayland.
  if (withDisplay) env.insert("DISPLAY", xdisplay_);
  AddLeakSuppressions(env);
  // Natively Qt loads Mesa's EGL driver, which leaves an allocation and is
  // unloaded at exit: only a full unwind reaches the library the
  // suppression names (the fast one stops in the unloaded driver).
  if (!withDisplay) env.insert("LSAN_OPTIONS", env.value("LSAN_OPTIONS") + ":fast_unwind_on_malloc=0");
  return env;
}

// Like StartChild, but in the caller's folder and without arguments. The session keeps ownership
// and Stop ends the program; its merged output is left for the caller to read from the returned
// process.
QProcess* KWinSession::Launch(const QString& program, const QProcessEnvironment& env,
                              const QString& workDir) {
  auto p = std::make_unique<QProcess>();
  p->setProcessEnvironment(env);
  p->setProcessChannelMode(QProcess::MergedChannels);
  p->setWorkingDirectory(workDir);
  p->start(program, {});
  if (!p->waitForStarted(10000)) return nullptr;
  children_.push_back(std::move(p));
  return children_.back().get();
}

ToolResult KWinSession::RunX(const QString& tool, const QStringList& args, int timeoutMs) const {
  QProcessEnvironment env = CleanEnvironment();
  env.insert("DISPLAY", xdisplay_);
  return RunTool(tool, args, env, timeoutMs);
}

ToolResult KWinSession::RunWayland(const QString& tool, const QStringList& args,
                                   int timeoutMs) const {
  return RunTool(tool, args, Environment(false), timeoutMs);
}

// args begin with the object path and the interface.method, followed by typed values such as
// string:NAME. The 5 s reply timeout is shorter than the 10 s wait, so dbus-send normally reports
// a missing reply itself.
ToolResult KWinSession::DBusSend(const QStringList& args) const {
  ToolResult r;
  QProcess p;
  QProcessEnvironment env = CleanEnvironment();
  env.insert("DBUS_SESSION_BUS_ADDRESS", busAddress_);
  p.setProcessEnvironment(env);
  p.start("dbus-send",
          QStringList{"--session", "--print-reply", "--reply-timeout=5000", "--dest=org.kde.KWin"} +
              args);
  r.started = p.waitForStarted(10000);
  if (!r.started) return r;
  r.finished = p.waitForFinished(10000);
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = p.readAllStandardOutput();
  r.err = p.readAllStandardError();
  return r;
}

// Writes body to a file between a helper out() and a closing marker, has KWin load and run it,
// then picks its lines out of the log by a tag of its own. The third script prints "@vorn3@
// closed" for out("closed"), and "closed" is returned.
std::optional<QStringList> KWinSession::RunScript(const QString& body) {
  if (!kwin_ || !tmp_) return std::nullopt;
  const int n = ++scripts_;
  const QString tag = QString("@vorn%1@").arg(n);
  const QString name = QString("vorn-test-%1").arg(n);
  const QString path = tmp_->filePath(name + ".js");
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return std::nullopt;
  // Both places are filled by one arg() call, so a %1 inside body is left alone. END comes after
  // the body: a script that throws never prints it, and the wait below runs out.
  f.write(QString("function out(t) { print(\"%1 \" + t); }\n%2\nout(\"END\");\n")
              .arg(tag, body)
              .toUtf8());
  // Closed before loading, so the whole text is on disk when KWin reads it.
  f.close();
  const ToolResult load = DBusSend(
      {"/Scripting", "org.kde.kwin.Scripting.loadScript", "string:" + path, "string:" + name});
  static const QRegularExpression idRe(R"(int32 (-?\d+))");
  // The reply holds the script's number, which is also its object path: "int32 7" leads to /7. A
  // negative number means it was not loaded.
  const auto m = idRe.match(QString::fromLatin1(load.out));
  if (!load.ok() || !m.hasMatch() || m.captured(1).toInt() < 0) return std::nullopt;
  // Taken before the run, so whatever the script prints lies after this point.
  const qsizetype from = log_.size();
  if (!DBusSend({"/" + m.captured(1), "org.kde.kwin.Script.run"}).ok()) return std::nullopt;
  QStringList lines;
  const bool ended = WaitUntil(
      [&] {
        ReadLog();
        return log_.indexOf(tag + " END", from) >= 0;
      },
      10000);
  // Unloaded even after a timeout, which is why ended is checked only afterwards.
  DBusSend({"/Scripting", "org.kde.kwin.Scripting.unloadScript", "string:" + name});
  if (!ended) return std::nullopt;
  for (const QString& line : log_.mid(from).split('\n')) {
    // Drops whatever the logging put before the tag, then the tag and one space.
    const qsizetype at = line.indexOf(tag + ' ');
    if (at >= 0) lines << line.mid(at + tag.size() + 1);
  }
  lines.removeAll("END");
  return lines;
}

std::optional<std::vector<KWinWindow>> KWinSession::Windows() {
  // One JSON object per line; stringify escapes line breaks, so a caption containing one cannot
  // split its record.
  const auto lines = RunScript(R"(
var cs = workspace.clientList();
for (var i = 0; i < cs.length; ++i) {
  var c = cs[i], g = c.frameGeometry;
  out(JSON.stringify({pid: c.pid, caption: c.caption, x: g.x, y: g.y, w: g.width, h: g.height,
                      above: c.keepAbove, skip: c.skipTaskbar,
                      maximizable: c.maximizable}));
})");
  if (!lines) return std::nullopt;
  std::vector<KWinWindow> windows;
  for (const QString& line : *lines) {
    const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
    if (o.isEmpty()) continue;
    KWinWindow w;
    w.pid = o.value("pid").toInteger();
    w.caption = o.value("caption").toString();
    w.frame = QRect(o.value("x").toInt(), o.value("y").toInt(), o.value("w").toInt(),
                    o.value("h").toInt());
    w.keepAbove = o.value("above").toBool();
    w.skipTaskbar = o.value("skip").toBool();
    w.maximizable = o.value("maximizable").toBool();
    windows.push_back(w);
  }
  return windows;
}

// The first match in KWin's order. nullopt covers both no such window and a script that failed.
std::optional<KWinWindow> KWinSession::WindowOf(qint64 pid) {
  const auto all = Windows();
  if (!all) return std::nullopt;
  for (const KWinWindow& w : *all)
    if (w.pid == pid) return w;
  return std::nullopt;
}

// True means at least one window was asked to close, not that it is gone; a caller that needs it
// gone has to wait for that.
bool KWinSession::CloseWindowsOf(qint64 pid) {
  const auto lines = RunScript(QString(R"(
var cs = workspace.clientList();
for (var i = 0; i < cs.length; ++i)
  if (cs[i].pid == %1) { cs[i].closeWindow(); out("closed"); })")
                                   .arg(pid));
  return lines && lines->contains("closed");
}

}  // namespace vorn::test
