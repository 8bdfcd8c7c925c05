// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/vorn_session.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QtTest>

namespace vorn::test {

// Runs one end-to-end case: a copy of the program is started in its own folder inside the X
// session, its windows are found by process id, and the settings file it leaves is compared with
// values worked out from the machine. InitTestCase() comes first because NewFolder() creates its
// folder below the session's temporary folder, and StartVorn() in turn needs that folder.
// StartVorn() stores the process in vorn_, which the window lookups read; EndProgram() clears it,
// and they then answer 0 or nothing. The free functions take a session and a process id, so they
// work without the class.
Ini ReadIni(const QString& path) {
  Ini ini;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return ini;
  QString section;
  for (const QByteArray& raw : f.readAll().split('\n')) {
    const QString line = QString::fromUtf8(raw).trimmed();
    if (line.startsWith('[') && line.endsWith(']')) {
      section = line.mid(1, line.size() - 2);
      // Naming the section creates it, so a header without keys still shows up in the result.
      ini[section];
    } else if (const int eq = line.indexOf('='); eq > 0) {
      // The first "=" splits the line: "a=b=c" gives key "a" with value "b=c". Spaces around the
      // "=" stay in key and value, a repeated key keeps its last value, and a line that starts
      // with "=" is dropped.
      ini[section][line.left(eq)] = line.mid(eq + 1);
    }
  }
  return ini;
}

namespace {

QStringList IpLines(const QStringList& args) {
  QProcess ip;
  ip.start("ip", args);
  // A missing tool, a timeout and a failing exit code all look like empty output, which
  // FirstStartRow() takes as nothing found.
  if (!ip.waitForFinished(10000) || ip.exitCode() != 0) return {};
  QStringList lines;
  for (const QByteArray& line : ip.readAllStandardOutput().split('\n'))
    if (!line.trimmed().isEmpty()) lines << QString::fromUtf8(line);
  return lines;
}

}  // namespace

int FirstStartRow() {
  // "N: name: <FLAGS> ..." in interface order.
  QStringList names, flags;
  for (const QString& line : IpLines({"-o", "link", "show"})) {
    // "2: eth0@if5: <BROADCAST,UP> mtu 1500" splits into "2", "eth0@if5" and the rest; the lines
    // below keep "eth0" and "<BROADCAST,UP". Both lists grow together, so one index fits both.
    const QStringList parts = line.split(": ");
    if (parts.size() < 3) continue;
    names << parts[1].section('@', 0, 0);
    flags << parts[2].section('>', 0, 0);
  }
  // "default via A dev NAME ...", lowest metric first.
  for (const QString& route : IpLines({"-o", "-4", "route", "show", "default"})) {
    const QStringList words = route.split(' ', Qt::SkipEmptyParts);
    const int dev = static_cast<int>(words.indexOf("dev"));
    if (dev >= 0 && dev + 1 < words.size() && names.contains(words[dev + 1]))
      return static_cast<int>(names.indexOf(words[dev + 1])) + 1;
  }
  for (int i = 0; i < names.size(); ++i) {
    // Comparing whole flags matters: "LOWER_UP" must not count as "UP". mid(1) drops the leading
    // "<", which would otherwise stick to the first flag.
    const QStringList f = flags[i].mid(1).split(',');
    if (f.contains("UP") && !f.contains("LOOPBACK") &&
        !IpLines({"-o", "-4", "addr", "show", "dev", names[i]}).isEmpty())
      return i + 1;
  }
  return 0;
}

void VornSession::InitTestCase() {
  QVERIFY2(QFileInfo(binary_).isExecutable(), qPrintable(binary_));
  QString error;
  QVERIFY2(x_.Start(&error), qPrintable(error));
  shotDir_ = qEnvironmentVariable("VORN_SCREENSHOT_DIR");
}

void VornSession::EndProgram() {
  if (vorn_) {
    // The output has to be read before vorn_ is cleared, since Log() goes through it. Log() also
    // drains the pipe, so output the case has already read is not printed again.
    if (QTest::currentTestFailed()) qWarning("program output:\n%s", qPrintable(Log()));
    x_.StopProgram(vorn_);
  }
  vorn_ = nullptr;
}

bool VornSession::NewFolder() {
  // Replacing dir_ deletes the folder of the previous case along with its settings file.
  dir_ = std::make_unique<QTemporaryDir>(x_.TempPath() + "/vorn-XXXXXX");
  if (!dir_->isValid()) return false;
  const QString copy = dir_->filePath("vorn");
  return QFile::copy(binary_, copy) &&
         QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QProcess* VornSession::StartVorn() {
  // The session owns the process. An earlier one is not stopped here, only forgotten, so it has to
  // have ended before.
  vorn_ = x_.Launch(dir_->filePath("vorn"), {}, dir_->path());
  return vorn_;
}

QString VornSession::DescribeWindows(bool withNames) const {
  if (!vorn_) return "no program";
  if (vorn_->state() != QProcess::Running)
    return QString("the program has ended (%1)").arg(vorn_->exitCode());
  QString text = "the program's windows:";
  for (quint64 id : x_.SearchByPid(vorn_->processId(), false)) {
    const auto info = x_.Info(id);
    if (!info) continue;
    text += QString(" [0x%1%2 %3,%4 %5x%6%7%8 %9 %10]")
                .arg(id, 0, 16)
                .arg(withNames ? " \"" + info->name + "\"" : QString())
                .arg(info->rect.x())
                .arg(info->rect.y())
                .arg(info->rect.width())
                .arg(info->rect.height())
                .arg(info->viewable ? " viewable" : "")
                .arg(info->overrideRedirect ? " override" : "")
                .arg(x_.WmState(id))
                .arg(x_.NetWmState(id).join(' '));
  }
  return text;
}

void VornSession::WaitClickGap() const {
  if (!lastClick_.isValid()) return;
  // With the last click 300 ms ago this waits 400 ms; after 700 ms or more it does not wait.
  const qint64 left = kClickGapMs - lastClick_.elapsed();
  if (left > 0) QTest::qWait(static_cast<int>(left));
}

std::optional<WindowInfo> VornSession::WaitForPopup(
    const std::function<bool(const WindowInfo&)>& pred, int timeoutMs) const {
  if (!vorn_) return std::nullopt;
  std::optional<WindowInfo> popup;
  WaitUntil(
      [&] {
        for (quint64 id : x_.SearchByPid(vorn_->processId())) {
          const auto info = x_.Info(id);
          if (info && info->viewable && info->overrideRedirect && pred(*info)) {
            popup = info;
            return true;
          }
        }
        return false;
      },
      timeoutMs, 100);
  return popup;
}

quint64 ShownMainWindow(const XSession& x, qint64 pid) {
  for (quint64 id : x.SearchByPid(pid)) {
    const auto info = x.Info(id);
    // WM_STATE is set by the window manager, so a window counts only once it is managed, not as
    // soon as it is mapped.
    if (info && info->viewable && !info->overrideRedirect && x.WmState(id) == "Normal") return id;
  }
  return 0;
}

quint64 ProgramWindow(const XSession& x, qint64 pid) {
  for (quint64 id : x.SearchByPid(pid, false)) {
    const auto info = x.Info(id);
    if (info && !info->overrideRedirect && info->name == kCaption) return id;
  }
  return 0;
}

int MenuDownPresses(const QString& caption) {
  struct MenuItem {
    const char* caption;
    bool enabledWhileMonitoring;
  };
  static const MenuItem kMenu[] = {
      {"Start", false},
      {"Freeze", true},
      {"Reset", true},
      {"Stay on Top", true},
      {"Normal View", true},
      {"Full View", true},
      {"Minimize to Tray", true},
      {"Select Adapter", true},
      {"About", true},
      {"Exit", true},
  };
  int n = 0;
  // "Freeze" gives 1 and "Exit" gives 9. "Start" gives 0, as it is disabled and nothing before it
  // is enabled.
  for (const MenuItem& m : kMenu) {
    if (m.enabledWhileMonitoring) ++n;
    if (caption == QLatin1String(m.caption)) return n;
  }
  return -1;
}

bool ChooseFromMenu(const XSession& x, qint64 pid, const QString& caption, QPoint at) {
  const int downs = MenuDownPresses(caption);
  // An item that cannot be reached is refused before the click, so no menu is left open for it.
  if (downs < 1 || !x.Click(at, 3)) return false;
  // Qt 6.4 gives its popup menus the normal window type; what tells the
  // menu from a tooltip is its height (ten items).
  std::optional<WindowInfo> menu;
  WaitUntil(
      [&] {
        for (quint64 id : x.SearchByPid(pid)) {
          const auto info = x.Info(id);
          if (info && info->viewable && info->overrideRedirect && info->rect.height() >= 100) {
            menu = info;
            return true;
          }
        }
        return false;
      },
      kTimeoutMs, 100);
  if (!menu) {
    qWarning("no menu opened by a right click at %d,%d", at.x(), at.y());
    return false;
  }
  QStringList keys;
  for (int i = 0; i < downs; ++i) keys << "Down";
  keys << "Return";
  if (!x.Keys(keys)) return false;
  // A menu window that is gone counts as closed too. This shows that the menu went away, not that
  // the chosen action has finished.
  const bool closed =
      WaitUntil([&] { return !x.Info(menu->id).value_or(WindowInfo()).viewable; }, kTimeoutMs);
  if (!closed) qWarning("the menu stayed open after choosing \"%s\"", qPrintable(caption));
  return closed;
}

quint64 VornSession::MainWindow() const {
  return vorn_ ? ShownMainWindow(x_, vorn_->processId()) : 0;
}

quint64 VornSession::AnyMainWindow() const {
  return vorn_ ? ProgramWindow(x_, vorn_->processId()) : 0;
}

bool VornSession::Choose(const QString& caption, QPoint at) {
  if (!vorn_) return false;
  // Wait first, then mark: marking restarts the timer, and the wait would then take the full gap
  // each time.
  WaitClickGap();
  MarkClick();
  if (ChooseFromMenu(x_, vorn_->processId(), caption, at)) return true;
  qWarning("choosing \"%s\" failed; %s", qPrintable(caption), qPrintable(DescribeWindows(false)));
  return false;
}

bool VornSession::WaitHidden(quint64 id, int timeoutMs) const {
  return WaitUntil([&] { return !x_.Info(id).value_or(WindowInfo()).viewable; }, timeoutMs);
}

QPoint VornSession::StripPoint(quint64 id, QPoint clientPos) const {
  // The strip has a one-pixel border around its client area.
  const auto info = x_.Info(id);
  // For a strip at 100,200 the image's center 11,21 becomes 112,222 on the screen. A window that
  // is gone gives 0,0.
  return info ? info->rect.topLeft() + QPoint(1, 1) + clientPos : QPoint();
}

bool VornSession::DragStrip(quint64 id, QPoint delta) const {
  const auto start = x_.Info(id);
  if (!start) return false;
  const QPoint from = StripPoint(id, kImage1.center());
  return x_.Drag(from, from + delta, 8, [&] {
    const auto now = x_.Info(id);
    return now && now->rect.topLeft() != start->rect.topLeft();
  });
}

void VornSession::VerifySettingsAfterExit(QPoint corner, const QString& applicationState) const {
  const Ini ini = ReadIni(IniPath());
  QVERIFY2(!ini.isEmpty(), qPrintable("no settings file at " + IniPath()));
  const QStringList general = ini.value("General").keys();
  const QStringList placement = ini.value("Placement").keys();
  // The key sets are compared whole, so an extra key fails the case just as a missing one does.
  QCOMPARE(QSet<QString>(general.begin(), general.end()), QSet<QString>({"StayOnTop", "NIC"}));
  QCOMPARE(QSet<QString>(placement.begin(), placement.end()),
           QSet<QString>({"Left", "Top", "Right", "Bottom", "Form State", "Application State"}));
  QCOMPARE(ini["General"]["StayOnTop"], QString("1"));
  QCOMPARE(ini["General"]["NIC"], QString::number(FirstStartRow()));
  QCOMPARE(ini["Placement"]["Left"], QString::number(corner.x()));
  QCOMPARE(ini["Placement"]["Top"], QString::number(corner.y()));
  // Right and Bottom lie one past the last pixel: a corner at 100,200 gives 512 and 246.
  QCOMPARE(ini["Placement"]["Right"], QString::number(corner.x() + kCompact.width()));
  QCOMPARE(ini["Placement"]["Bottom"], QString::number(corner.y() + kCompact.height()));
  QCOMPARE(ini["Placement"]["Form State"], QString("Normal"));
  QCOMPARE(ini["Placement"]["Application State"], applicationState);
}

}  // namespace vorn::test
