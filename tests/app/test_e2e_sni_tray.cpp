// SPDX-License-Identifier: GPL-3.0-or-later
// The real program's tray icon on a D-Bus tray (StatusNotifierItem), in a
// real X session with a private session bus per case and a small
// StatusNotifier host (vorn-sni-test-host) that reads the item's tooltip
// and exported menu, clicks menu items and calls Activate as the hosts of
// the common desktops do, and can quit, come back and freeze itself.
//
// Each row is a fresh bus, host and program, driven by a script of steps;
// most steps check what they lead to.

#include <QCoreApplication>
#include <QMap>
#include <QStandardPaths>
#include <QtTest>
#include <csignal>

#include "support/vorn_session.h"

using vorn::test::Ini;
using vorn::test::kCompact;
using vorn::test::kImage1;
using vorn::test::kTimeoutMs;
using vorn::test::ReadIni;
using vorn::test::TreeNode;
using vorn::test::VornSession;
using vorn::test::WaitUntil;
using vorn::test::WindowInfo;
using vorn::test::XSession;

namespace {

const QString kTooltip = QStringLiteral("VORN - Double Click to Restore - Right Click for Menu");

// The test host, spoken to by lines; its answers start with "@".
class Host {
 public:
  bool Start(XSession& x) {
    p_ = x.Launch(QStringLiteral(VORN_SNI_HOST));
    return p_ && Await("ready", kTimeoutMs).has_value();
  }
  bool Running() const { return p_ && p_->state() == QProcess::Running; }
  qint64 Pid() const { return p_ ? p_->processId() : 0; }
  void Send(const QString& line) {
    if (p_) p_->write((line + "\n").toUtf8());
  }
  // The first answer that starts with prefix (taken off the queue), without
  // the prefix.
  std::optional<QString> Await(const QString& prefix, int timeoutMs) {
    std::optional<QString> found;
    WaitUntil(
        [&] {
          Read();
          for (qsizetype i = 0; i < lines_.size(); ++i) {
            if (lines_[i] == prefix || lines_[i].startsWith(prefix + ' ')) {
              found = lines_[i].mid(prefix.size()).trimmed();
              lines_.removeAt(i);
              return true;
            }
          }
          return !Running();
        },
        timeoutMs, 20);
    return found;
  }
  std::optional<QString> Ask(const QString& command, const QString& answer) {
    Send(command);
    return Await(answer, kTimeoutMs);
  }
  // The exported menu: "Restore=0 Exit=1" (label=enabled).
  QString Menu() {
    Send("layout");
    QStringList items;
    for (;;) {
      Read();
      const auto menu = Await("menu", 0);
      if (menu) {
        const QStringList f = menu->split(' ');
        if (f.size() >= 3) items << f.mid(2).join(' ') + "=" + f[1];
        continue;
      }
      if (Await("end", 0)) break;
      if (!WaitUntil([&] { return Read(), !lines_.isEmpty() || !Running(); }, kTimeoutMs, 20) ||
          !Running())
        return "no answer";
    }
    return items.join(' ');
  }
  void Stop(XSession& x) {
    if (!p_) return;
    ::kill(static_cast<pid_t>(p_->processId()), SIGCONT);
    x.StopProgram(p_, 2000);
    p_ = nullptr;
    lines_.clear();
  }
  QString Log() const { return lines_.join('\n'); }

 private:
  void Read() {
    if (!p_) return;
    buffer_ += p_->readAll();
    qsizetype nl;
    while ((nl = buffer_.indexOf('\n')) >= 0) {
      const QString line = QString::fromUtf8(buffer_.left(nl)).trimmed();
      buffer_.remove(0, nl + 1);
      if (line.startsWith('@')) lines_ << line.mid(1);
    }
  }

  QProcess* p_ = nullptr;
  QByteArray buffer_;
  QStringList lines_;
};

}  // namespace

class TestE2eSniTray : public QObject, public VornSession {
  Q_OBJECT

 public:
  TestE2eSniTray() : VornSession(VORN_BINARY) {}

 private slots:
  void initTestCase();
  void cleanupTestCase() { x_.Stop(); }
  void cleanup();

  void script_data();
  void script();

 private:
  bool Viewable(quint64 id) const;
  bool TaskbarButtonShown() const;
  QPoint TaskbarButton() const;
  bool ChooseOnStrip(const QString& caption);
  bool StartChecked();
  bool RunStep(const QString& step);
  QString Windows() const { return DescribeWindows(true); }

  Host host_;
  quint64 id_ = 0;
  QPoint place_;
  bool xembedOff_ = false;
  bool checked_ = false;
};

#if defined(__SANITIZE_ADDRESS__)
#define VORN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORN_ASAN 1
#endif
#endif

// A program under a memory checker ends later than one without.
constexpr int kCheckedTimeoutMs = 120000;

// Starts the program where a write into freed memory ends it with a
// failure: the sanitizer build as it is; otherwise under memcheck, or with
// glibc's checking allocator where valgrind is not installed.
bool TestE2eSniTray::StartChecked() {
  if (!NewFolder()) return false;
  checked_ = true;
  const QString folder = QFileInfo(IniPath()).path();
  const QString program = folder + "/vorn";
#ifdef VORN_ASAN
  vorn_ = x_.Launch(program, {}, folder);
#else
  if (!QStandardPaths::findExecutable("valgrind").isEmpty() &&
      qEnvironmentVariable("VORN_MEMORY_CHECK") != "malloc") {
    vorn_ = x_.Launch(
        "valgrind",
        {"--quiet", "--error-exitcode=99", "--leak-check=no",
         "--log-file=" + folder + "/memcheck.log", "--suppressions=" VORN_MEMCHECK_SUPPRESSIONS,
         "--errors-for-leak-kinds=none", program},
        folder);
  } else {
    // env execs the program: its process id stays the one windows carry.
    vorn_ = x_.Launch("env",
                      {"GLIBC_TUNABLES=glibc.malloc.check=3", "LD_PRELOAD=libc_malloc_debug.so.0",
                       "MALLOC_PERTURB_=165", program},
                      folder);
  }
#endif
  return vorn_ != nullptr;
}

void TestE2eSniTray::initTestCase() {
  if (QStandardPaths::findExecutable("dbus-daemon").isEmpty())
    QSKIP("needs dbus-daemon (Debian package dbus-daemon)");
  InitTestCase();
}

void TestE2eSniTray::cleanup() {
  EndProgram();
  host_.Stop(x_);
  x_.StopBus();
  if (xembedOff_) {
    xembedOff_ = false;
    x_.StopWindowManager();
    x_.SetXEmbedTray(true);
  }
  QString error;
  if (!x_.StartWindowManager(&error)) qWarning("%s", qPrintable(error));
  x_.Keys({"Escape"});
  x_.MoveMouse({640, 10});
  id_ = 0;
  place_ = QPoint();
  checked_ = false;
}

bool TestE2eSniTray::Viewable(quint64 id) const {
  const auto info = x_.Info(id);
  return info && info->viewable && x_.WmState(id) == "Normal";
}

QPoint TestE2eSniTray::TaskbarButton() const {
  const std::vector<TreeNode> nodes = x_.Tree();
  for (const TreeNode& n : nodes)
    if (n.parent >= 0 && nodes[static_cast<size_t>(n.parent)].name == "TaskPane" &&
        x_.Info(n.id).value_or(WindowInfo()).viewable)
      return n.rect.center();
  return {};
}

bool TestE2eSniTray::TaskbarButtonShown() const {
  return !TaskbarButton().isNull();
}

bool TestE2eSniTray::ChooseOnStrip(const QString& caption) {
  return id_ && Choose(caption, StripPoint(id_, kImage1.center()));
}

// One step of a script; false (with a message) when it or its check fails.
bool TestE2eSniTray::RunStep(const QString& step) {
  const auto fail = [&](const QString& why) {
    qWarning("step \"%s\": %s; %s", qPrintable(step), qPrintable(why), qPrintable(Windows()));
    return false;
  };
  const QString cmd = step.section(' ', 0, 0), arg = step.section(' ', 1);
  if (cmd == "xembed-off") {
    xembedOff_ = true;
    x_.StopWindowManager();
    x_.SetXEmbedTray(false);
    QString error;
    return x_.StartWindowManager(&error) || fail(error);
  }
  if (cmd == "host") {
    return host_.Start(x_) || fail("the host did not start");
  }
  if (cmd == "item") {
    // A host that comes back gets the item registered with it anew.
    return host_.Await("item", kTimeoutMs).has_value() || fail("no item registered");
  }
  if (cmd == "vorn") {
    bool started;
    if (arg == "checked") {
      started = StartChecked();
    } else if (arg == "stderr") {
      // Its standard error in stderr.txt beside it; sh execs the program, so
      // the process id stays the one its windows carry.
      started = NewFolder();
      const QString folder = QFileInfo(IniPath()).path();
      if (started)
        started =
            (vorn_ = x_.Launch(
                 "sh", {"-c", "exec \"$0\" 2>\"$1\"", folder + "/vorn", folder + "/stderr.txt"},
                 folder));
    } else {
      started = StartInNewFolder();
    }
    if (!started) return fail("cannot start");
    const bool shown = WaitUntil(
        [&] {
          id_ = AnyMainWindow();
          const auto outer = id_ ? x_.OuterRect(id_) : std::nullopt;
          return outer && outer->size() == kCompact && Viewable(id_);
        },
        checked_ ? kCheckedTimeoutMs : kTimeoutMs, 100);
    if (!shown) return fail("no strip");
    if (host_.Running() && !host_.Await("item", checked_ ? kCheckedTimeoutMs : kTimeoutMs))
      return fail("no item registered");
    place_ = x_.Info(id_).value_or(WindowInfo()).rect.topLeft();
    return true;
  }
  if (cmd == "move") {
    // Somewhere else than where it started; the place it settles at is the
    // one later steps expect (a drag on a busy machine may lose its first
    // step before the window manager takes the pointer).
    QTest::qWait(300);
    const QPoint start = x_.Info(id_).value_or(WindowInfo()).rect.topLeft();
    if (!DragStrip(id_, QPoint(173, 121))) return fail("drag");
    MarkClick();
    QPoint now = start, before;
    const bool settled = WaitUntil(
        [&] {
          before = now;
          now = x_.Info(id_).value_or(WindowInfo()).rect.topLeft();
          return now != start && now == before;
        },
        kTimeoutMs, 200);
    if (!settled) return fail("not moved");
    place_ = now;
    return true;
  }
  if (cmd == "tooltip") {
    const auto tip = host_.Ask("prop ToolTip", "prop ToolTip");
    if (!tip || !tip->startsWith(kTooltip + "|")) return fail("tooltip " + tip.value_or("none"));
    return true;
  }
  if (cmd == "menu") {
    // A change of the enabled state reaches the host shortly after.
    QString seen;
    if (!WaitUntil([&] { return (seen = host_.Menu()) == arg; }, 3000, 100))
      return fail("menu is " + seen);
    return true;
  }
  if (cmd == "choose") {
    return ChooseOnStrip(arg) || fail("could not choose it");
  }
  if (cmd == "click") {
    const auto clicked = host_.Ask("click " + arg, "clicked");
    return (clicked && !clicked->startsWith("none")) || fail("no such item");
  }
  if (cmd == "activate") {
    // "activate" once, "activate 80 2": two calls 80 ms apart.
    const QString gapCount = arg.isEmpty() ? QString("0 1") : arg;
    return host_.Ask("activate " + gapCount, "activated").has_value() || fail("no answer");
  }
  if (cmd == "quit-host") {
    host_.Send("quit");
    host_.Stop(x_);
    return true;
  }
  if (cmd == "unhost") {
    return host_.Ask("unhost", "unhosted").has_value() || fail("no answer");
  }
  if (cmd == "drop-name") {
    return host_.Ask("drop-name", "dropped").has_value() || fail("no answer");
  }
  if (cmd == "take-name") {
    return host_.Ask("take-name", "taken").has_value() || fail("no answer");
  }
  if (cmd == "freeze") {
    return host_.Ask("freeze", "frozen").has_value() || fail("did not freeze");
  }
  if (cmd == "thaw") {
    ::kill(static_cast<pid_t>(host_.Pid()), SIGCONT);
    return host_.Await("thawed", kTimeoutMs).has_value() || fail("did not go on");
  }
  if (cmd == "context-menu-within") {
    // The strip's own menu opens at once, whatever the tray host does.
    WaitClickGap();
    QElapsedTimer t;
    t.start();
    if (!x_.Click(StripPoint(id_, kImage1.center()), 3)) return fail("click");
    const auto menu =
        WaitForPopup([](const WindowInfo& w) { return w.rect.height() >= 200; }, kTimeoutMs);
    const qint64 ms = t.elapsed();
    MarkClick();
    x_.Keys({"Escape"});
    if (!menu) return fail("no context menu");
    if (menu) WaitHidden(menu->id, kTimeoutMs);
    return ms <= arg.toInt() || fail(QString("the menu took %1 ms").arg(ms));
  }
  if (cmd == "about") {
    // The About box, modal over the strip, from the strip's menu.
    if (!ChooseOnStrip("About")) return fail("could not choose it");
    const bool shown = WaitUntil(
        [&] {
          for (quint64 w : x_.SearchByPid(vorn_->processId()))
            if (x_.NetWmName(w) == "About" && Viewable(w)) return true;
          return false;
        },
        kTimeoutMs, 100);
    return shown || fail("no About box");
  }
  if (cmd == "read-only-settings") {
    // A settings file that refuses every write, whoever runs the program.
    QFile ini(IniPath());
    return (ini.open(QIODevice::WriteOnly) && ini.write("[General]\n") > 0 &&
            (ini.close(), QFile::setPermissions(IniPath(), QFile::ReadOwner | QFile::ReadGroup |
                                                               QFile::ReadOther))) ||
           fail("cannot write " + IniPath());
  }
  if (cmd == "said") {
    // One line of the program's standard error; "INI" stands for the path.
    const QString line = QString(arg).replace("INI", IniPath());
    QFile err(QFileInfo(IniPath()).path() + "/stderr.txt");
    const QString said = err.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(err.readAll()) : "";
    return said.split('\n').contains(line) || fail("no line \"" + line + "\" in:\n" + said);
  }
  if (cmd == "close-window") {
    // The window manager's close (_NET_CLOSE_WINDOW), as a title bar's
    // button or Alt+F4 asks for it.
    return x_.Run("wmctrl", {"-i", "-c", QString("0x%1").arg(id_, 0, 16)}).ok() || fail("wmctrl");
  }
  if (cmd == "sigterm") {
    return ::kill(static_cast<pid_t>(vorn_->processId()), SIGTERM) == 0 || fail("kill");
  }
  if (cmd == "item-gone") {
    // The item's name has left the bus with the program.
    const auto id = host_.Ask("prop Id", "prop Id");
    return (id && id->startsWith("ERROR")) ||
           fail("the item still answers: " + id.value_or("none"));
  }
  if (cmd == "taskbar-restore") {
    const QPoint button = TaskbarButton();
    if (button.isNull()) return fail("no taskbar button");
    WaitClickGap();
    const bool ok = x_.Click(button);
    MarkClick();
    return ok || fail("click");
  }
  if (cmd == "expect") {
    bool held = false;
    if (arg == "shown") {
      // Shown, normal, off the taskbar and where it was.
      held = WaitUntil(
          [&] {
            return Viewable(id_) && !TaskbarButtonShown() &&
                   x_.Info(id_).value_or(WindowInfo()).rect.topLeft() == place_;
          },
          kTimeoutMs);
    } else if (arg == "tray") {
      held = WaitUntil([&] { return !x_.Info(id_).value_or(WindowInfo()).viewable; }, kTimeoutMs);
      // In the tray means hidden and on no taskbar.
      held = held && x_.WmState(id_) != "Iconic" && !TaskbarButtonShown();
    } else if (arg == "minimized") {
      held = WaitUntil([&] { return x_.WmState(id_) == "Iconic" && TaskbarButtonShown(); },
                       kTimeoutMs);
    } else if (arg == "still-shown") {
      // Nothing happens: give it the time a wrong restore or hide takes.
      QTest::qWait(1000);
      held = Viewable(id_) && x_.Info(id_).value_or(WindowInfo()).rect.topLeft() == place_;
    } else if (arg == "error-box") {
      // The error box, over a window that waits for it.
      held = WaitUntil(
          [&] {
            if (vorn_->state() != QProcess::Running) return false;
            for (quint64 w : x_.SearchByPid(vorn_->processId()))
              if (x_.NetWmName(w) == "VORN" && Viewable(w)) return true;
            return false;
          },
          kCheckedTimeoutMs, 100);
    } else if (arg == "exited") {
      held = XSession::WaitForExit(vorn_, checked_ ? kCheckedTimeoutMs : kTimeoutMs) &&
             vorn_->exitStatus() == QProcess::NormalExit && vorn_->exitCode() == 0;
      QFile memcheck(QFileInfo(IniPath()).path() + "/memcheck.log");
      if (!held && memcheck.open(QIODevice::ReadOnly))
        qWarning("memcheck:\n%s", memcheck.readAll().left(6000).constData());
    }
    return held || fail("not " + arg);
  }
  if (cmd == "settings") {
    // All eight keys, with the place and the given application state.
    VerifySettingsAfterExit(place_, arg);
    return !QTest::currentTestFailed() || fail("settings");
  }
  return fail("unknown step");
}

void TestE2eSniTray::script_data() {
  QTest::addColumn<QStringList>("steps");

  const auto s = [](const char* text) { return QString::fromLatin1(text).split(", "); };
  QTest::newRow("tooltip and menu in both views")
      << s("host, vorn, tooltip, menu Restore=0 Exit=1, choose Full View, menu Restore=0 Exit=1, "
           "choose Minimize to Tray, menu Restore=1 Exit=1, click Restore, menu Restore=0 Exit=1, "
           "choose Normal View, menu Restore=0 Exit=1");
  QTest::newRow("Activate restores from the tray, and does nothing when shown")
      << s("host, vorn, move, activate, expect still-shown, menu Restore=0 Exit=1, "
           "choose Minimize to Tray, expect tray, activate, expect shown, "
           "menu Restore=1 Exit=1, activate, expect still-shown, menu Restore=1 Exit=1");
  QTest::newRow("two Activates 80 ms apart restore once")
      << s("host, vorn, move, choose Minimize to Tray, expect tray, activate 80 2, expect shown, "
           "expect still-shown");
  QTest::newRow("Restore from the exported menu")
      << s("host, vorn, move, choose Minimize to Tray, expect tray, click Restore, expect shown, "
           "menu Restore=0 Exit=1");
  QTest::newRow("a greyed Restore does nothing")
      << s("host, vorn, move, click Restore, expect still-shown, menu Restore=0 Exit=1");
  QTest::newRow("Exit from the exported menu, in the tray")
      << s("host, vorn, move, choose Minimize to Tray, expect tray, click Exit, expect exited, "
           "settings Minimized");
  QTest::newRow("SIGTERM in the tray writes the eight keys and removes the item")
      << s("host, vorn, move, choose Minimize to Tray, expect tray, sigterm, expect exited, "
           "settings Minimized, item-gone");
  QTest::newRow("Exit from the exported menu, shown")
      << s("host, vorn, move, click Exit, expect exited, settings Normal");
  QTest::newRow("host quits with the window in the tray, XEmbed tray on")
      << s("host, vorn, move, choose Minimize to Tray, expect tray, quit-host, expect shown, "
           "choose Minimize to Tray, expect minimized");
  QTest::newRow("host quits with the window in the tray, XEmbed tray off")
      << s("xembed-off, host, vorn, move, choose Minimize to Tray, expect tray, quit-host, "
           "expect shown, choose Minimize to Tray, expect minimized");
  QTest::newRow("the host leaves, its watcher stays")
      << s("host, vorn, move, choose Minimize to Tray, expect tray, unhost, expect shown, "
           "choose Minimize to Tray, expect minimized");
  // Plasma's case: the host (plasmashell) goes, the watcher (kded5) stays,
  // says a host is registered and sends nothing; then the host comes back.
  QTest::newRow("the host's name leaves, its silent watcher stays")
      << s("host, vorn, move, choose Minimize to Tray, expect tray, drop-name, expect shown, "
           "choose Minimize to Tray, expect minimized, taskbar-restore, expect shown, take-name, "
           "choose Minimize to Tray, expect tray, activate, expect shown");
  QTest::newRow("host returns") << s(
      "host, vorn, move, quit-host, choose Minimize to Tray, expect minimized, "
      "taskbar-restore, expect shown, host, item, choose Minimize to Tray, expect tray, "
      "activate, expect shown");
  // Minimized once onto the taskbar and restored there, the window must not
  // come back from the tray minimized.
  QTest::newRow("no minimized hint left behind")
      << s("host, vorn, move, choose Minimize to Tray, expect tray, quit-host, expect shown, "
           "choose Minimize to Tray, expect minimized, taskbar-restore, expect shown, host, item, "
           "choose Minimize to Tray, expect tray, click Restore, expect shown, expect still-shown");
  QTest::newRow("frozen host: the context menu still opens")
      << s("host, vorn, move, freeze, context-menu-within 1000, context-menu-within 1000, thaw, "
           "choose Minimize to Tray, expect tray, activate, expect shown");
  // Every close, also from inside the About box's modal loop, ends the
  // program without touching freed memory, with the place stored.
  QTest::newRow("Exit from the exported menu with the About box open")
      << s("host, vorn checked, move, about, click Exit, expect exited, settings Normal");
  QTest::newRow("SIGTERM with the About box open")
      << s("host, vorn checked, move, about, sigterm, expect exited, settings Normal");
  QTest::newRow("Exit from the strip's menu")
      << s("host, vorn checked, move, choose Exit, expect exited, settings Normal");
  QTest::newRow("the window manager's close command")
      << s("host, vorn checked, move, close-window, expect exited, settings Normal");
  // A logout waits for nobody: a refused write is one line on standard
  // error, and the program ends; a close the user asked for shows the box.
  QTest::newRow("SIGTERM with a settings file that refuses the write")
      << s("host, vorn stderr, read-only-settings, sigterm, expect exited, "
           "said VORN: Unable to write to INI: the file is read-only");
  QTest::newRow("SIGTERM with the About box open and a refused write")
      << s("host, vorn stderr, read-only-settings, about, sigterm, expect exited, "
           "said VORN: Unable to write to INI: the file is read-only");
  QTest::newRow("Exit with a refused write shows the box, SIGTERM then ends it")
      << s("host, vorn, read-only-settings, click Exit, expect error-box, sigterm, expect exited");
  // Without a host at start Qt takes the XEmbed path for good: there a
  // single click does nothing and a double click restores.
  QTest::newRow("bus without host: the XEmbed icon as before")
      << s("vorn, move, choose Minimize to Tray, expect tray, host, xembed-double-click, "
           "expect shown");
}

void TestE2eSniTray::script() {
  QFETCH(QStringList, steps);
  QString error;
  QVERIFY2(x_.StartBus(&error), qPrintable(error));
  for (const QString& step : steps) {
    if (step == "xembed-double-click") {
      // The icon in icewm's tray: a 24x24 window of the program.
      QPoint at;
      QVERIFY(WaitUntil(
          [&] {
            const QList<quint64> own = x_.SearchByPid(vorn_->processId(), false);
            for (const TreeNode& n : x_.TrayIcons())
              if (own.contains(n.id)) at = n.rect.center();
            return !at.isNull();
          },
          kTimeoutMs));
      WaitClickGap();
      QVERIFY(x_.MoveMouse(at));
      QVERIFY(x_.Click(at));
      QTest::qWait(700);
      QVERIFY2(!x_.Info(id_).value_or(WindowInfo()).viewable, "a single click restored");
      QVERIFY(x_.Run("xdotool", {"click", "--repeat", "2", "--delay", "80", "1"}).ok());
      MarkClick();
      continue;
    }
    QVERIFY2(RunStep(step), qPrintable(step + "\nhost: " + host_.Log() + "\n" + Log()));
  }
}

VORN_XSESSION_TEST_MAIN(TestE2eSniTray)
#include "test_e2e_sni_tray.moc"
