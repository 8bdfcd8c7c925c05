// SPDX-License-Identifier: GPL-3.0-or-later
// The real program as a screen reader meets it, in a private X session
// with a session bus and an AT-SPI registry of its own, inside a network
// namespace whose default route runs through a veth:
// - read through AT-SPI (tests/app/atspi_tree.py): the window names the
//   adapter shown, the two gauges are progress bars named IN and OUT whose
//   values are the percentages the strip's figures make, and follow UDP
//   traffic (iperf3) out and in, heard as they change by a listener of
//   their events; each figure is labelled by its row's, its column's and
//   its unit's captions;
// - the strip takes the focus from the window manager and from a click
//   without a pixel changing, and then the Menu key and Shift+F10 open
//   the context menu;
// - the strip, the full view and the About box look the same, pixel for
//   pixel, with the accessibility bridge on and read as without it, at
//   scale 1 and 2.
// Needs root, iperf3, python3-pyatspi, at-spi2-core and the X session's
// tools; exits 77 otherwise.
//
// With VORN_BEFORE_BINARY set, the run without the bridge uses that build
// instead: the pixels of an older build against this one's. With
// VORN_SCREENSHOT_DIR set, the grabs are saved there (a11y-off-*, a11y-on-*).

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QtTest>

#include "support/netns.h"
#include "support/private_bus.h"
#include "support/vorn_session.h"

using vorn::test::kCompact;
using vorn::test::kFullClient;
using vorn::test::kImage1;
using vorn::test::kTimeoutMs;
using vorn::test::RunQuiet;
using vorn::test::RunTool;
using vorn::test::VornSession;
using vorn::test::WaitUntil;
using vorn::test::WindowInfo;

namespace {

const char* const kBusLauncher = "/usr/libexec/at-spi-bus-launcher";
const char* const kPython = "/usr/bin/python3";  // the one python3-pyatspi is for
const std::string kPid = std::to_string(getpid());
const std::string kNsA = "vorn-a11y-" + kPid + "-a";  // the program, the iperf3 client
const std::string kNsB = "vorn-a11y-" + kPid + "-b";  // the iperf3 server
const QSize kAboutClient(362, 187);
const char* const kColumnHeaders = " Current       Peak     Average";  // one caption for three

// "ip -batch" lines, run for namespace ns.
bool IpBatch(const std::string& ns, const QStringList& lines) {
  const QString path = QDir::temp().filePath(QString::fromStdString(ns + ".batch"));
  {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write((lines.join('\n') + '\n').toUtf8());
  }
  const bool ok = RunQuiet("ip -n " + ns + " -batch " + path.toStdString()) == 0;
  QFile::remove(path);
  return ok;
}

// The first object of the tree with the role and name.
QJsonObject Find(const QJsonArray& tree, const QString& role, const QString& name) {
  for (const auto& v : tree) {
    const QJsonObject o = v.toObject();
    if (o["role"].toString() == role && o["name"].toString() == name) return o;
  }
  return {};
}

// The first object with the description.
QJsonObject FindDescribed(const QJsonArray& tree, const QString& description) {
  for (const auto& v : tree) {
    const QJsonObject o = v.toObject();
    if (o["description"].toString() == description) return o;
  }
  return {};
}

// The name of the first object with the description (a figure's text).
QString NameOf(const QJsonArray& tree, const QString& description) {
  return FindDescribed(tree, description)["name"].toString();
}

// What a listener hears of one direction: the gauge's value and the
// current and peak figures beside it.
struct Row {
  bool found = false;
  int value = -1, min = -1, max = -1;
  qint64 current = -1, peak = -1;
  QString text() const {
    return QString("gauge %1 (%2..%3), current %4, peak %5")
        .arg(value)
        .arg(min)
        .arg(max)
        .arg(current)
        .arg(peak);
  }
  // The gauge shows the current figure's share of the peak.
  bool consistent() const {
    return found && current >= 0 && peak >= 0 && value == (peak ? current * 100 / peak : 0);
  }
};

Row ReadRow(const QJsonArray& tree, const QString& caption, const QString& direction) {
  Row r;
  const QJsonObject gauge = Find(tree, "progress bar", caption);
  const QJsonArray v = gauge["value"].toArray();
  if (v.size() != 3) return r;
  r.found = true;
  r.value = v[0].toInt(), r.min = v[1].toInt(), r.max = v[2].toInt();
  bool ok1, ok2;
  r.current = NameOf(tree, "Current " + direction + " rate, kbps").trimmed().toLongLong(&ok1);
  r.peak = NameOf(tree, "Peak " + direction + " rate, kbps").trimmed().toLongLong(&ok2);
  if (!ok1) r.current = -1;
  if (!ok2) r.peak = -1;
  return r;
}

}  // namespace

class TestE2eAccessible : public QObject, public VornSession {
  Q_OBJECT

 public:
  TestE2eAccessible() : VornSession(VORN_BINARY) {}

 private slots:
  void initTestCase();
  void cleanupTestCase();
  void cleanup();
  void gaugesFollowTraffic();
  void keyboardMenuAfterFocus_data();
  void keyboardMenuAfterFocus();
  void pixelsUnchangedByAccessibility_data();
  void pixelsUnchangedByAccessibility();

 private:
  // Starts the program in namespace A, with the accessibility bridge on
  // or off, at the scale; waits for the strip.
  std::optional<WindowInfo> StartInNamespace(bool accessible, int scale = 1,
                                             const QString& binary = {});
  // The program's accessible tree, read through AT-SPI.
  QJsonArray Tree();
  // A grab of the window once two grabs in a row agree, the window has
  // not moved between them (a window manager frames a new window after
  // it maps) and no popup of the program lies over it.
  QImage SteadyGrab(quint64 window);
  QPoint ClientPoint(quint64 id, QPoint p, int scale, bool border) const;

  QProcess* bus_ = nullptr;
  QProcess* launcher_ = nullptr;
  QString busAddress_;
  QProcess* iperfServer_ = nullptr;
  QProcess* iperfClient_ = nullptr;
  QProcess* other_ = nullptr;
};

void TestE2eAccessible::initTestCase() {
  vorn::test::RemoveStaleNamespaces("vorn-a11y-");
  InitTestCase();
  // A session bus on a socket path: a namespace sees no abstract sockets
  // of another. The accessibility bus puts its socket under
  // XDG_RUNTIME_DIR, a path too.
  const QString config = x_.TempPath() + "/a11y-session.conf";
  QVERIFY(vorn::test::WritePrivateBusConfig(config));
  busAddress_ = "unix:path=" + x_.TempPath() + "/a11y-bus";
  bus_ = new QProcess(this);
  bus_->setProcessEnvironment(x_.Environment());
  bus_->start("dbus-daemon", {"--config-file=" + config, "--nofork", "--print-address=1",
                              "--address=" + busAddress_});
  QVERIFY(bus_->waitForStarted());
  QVERIFY2(!vorn::test::ReadBusAddress(*bus_).isEmpty(),
           qPrintable(QString::fromLocal8Bit(bus_->readAllStandardError())));
  QProcessEnvironment env = x_.Environment();
  env.insert("DBUS_SESSION_BUS_ADDRESS", busAddress_);
  launcher_ = new QProcess(this);
  launcher_->setProcessEnvironment(env);
  launcher_->setProcessChannelMode(QProcess::MergedChannels);
  launcher_->start(kBusLauncher, {"--launch-immediately"});
  QVERIFY(launcher_->waitForStarted());
  // Qt asks for the accessibility bus once, at its start.
  QVERIFY2(WaitUntil(
               [&] {
                 return RunTool("dbus-send",
                                {"--session", "--print-reply=literal",
                                 "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                 "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.Bus"},
                                env, 5000)
                     .out.contains("true");
               },
               kTimeoutMs, 100),
           "the AT-SPI bus launcher never owned org.a11y.Bus");

  // A: lo and the veth end that carries the default route; B: its peer.
  // No IPv6, whose own chatter would move the figures.
  QVERIFY(RunQuiet("ip netns add " + kNsA) == 0);
  QVERIFY(RunQuiet("ip netns add " + kNsB) == 0);
  for (const auto& ns : {kNsA, kNsB})
    QVERIFY(RunQuiet("ip netns exec " + ns +
                     " sysctl -qw net.ipv6.conf.all.disable_ipv6=1"
                     " net.ipv6.conf.default.disable_ipv6=1") == 0);
  QVERIFY(
      IpBatch(kNsA, {"link set lo up",
                     QString::fromStdString("link add vfa type veth peer name vfb netns " + kNsB),
                     "link set vfa up", "addr add 10.79.0.1/24 dev vfa",
                     "route add default via 10.79.0.2 dev vfa"}));
  QVERIFY(IpBatch(kNsB, {"link set lo up", "link set vfb up", "addr add 10.79.0.2/24 dev vfb"}));
}

void TestE2eAccessible::cleanup() {
  for (QProcess** p : {&iperfClient_, &iperfServer_, &other_})
    if (*p) {
      x_.StopProgram(*p, 1000);
      *p = nullptr;
    }
  EndProgram();
}

void TestE2eAccessible::cleanupTestCase() {
  cleanup();
  for (QProcess* p : {launcher_, bus_})
    if (p && p->state() != QProcess::NotRunning) {
      p->terminate();
      if (!p->waitForFinished(3000)) p->kill();
      p->waitForFinished(1000);
    }
  x_.Stop();
  vorn::test::DeleteNamespace(kNsA);
  vorn::test::DeleteNamespace(kNsB);
}

std::optional<WindowInfo> TestE2eAccessible::StartInNamespace(bool accessible, int scale,
                                                              const QString& binary) {
  if (!NewFolder()) return std::nullopt;
  const QString dir = QFileInfo(IniPath()).path();
  if (!binary.isEmpty() && (!QFile::remove(dir + "/vorn") || !QFile::copy(binary, dir + "/vorn")))
    return std::nullopt;
  QStringList args;
  if (accessible)
    args << "DBUS_SESSION_BUS_ADDRESS=" + busAddress_ << "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1";
  args << QString("QT_SCALE_FACTOR=%1").arg(scale) << "ip"
       << "netns"
       << "exec" << QString::fromStdString(kNsA) << dir + "/vorn";
  vorn_ = x_.Launch("env", args, dir);
  if (!vorn_) return std::nullopt;
  std::optional<WindowInfo> strip;
  WaitUntil(
      [&] {
        for (quint64 id : x_.SearchByPid(vorn_->processId())) {
          const auto info = x_.Info(id);
          if (info && info->viewable && !info->overrideRedirect &&
              info->rect.size() == kCompact * scale) {
            strip = info;
            return true;
          }
        }
        return false;
      },
      kTimeoutMs, 100);
  if (!strip)
    qWarning("no strip appeared; %s\n%s", qPrintable(DescribeWindows(false)), qPrintable(Log()));
  return strip;
}

QJsonArray TestE2eAccessible::Tree() {
  QProcessEnvironment env = x_.Environment();
  env.insert("DBUS_SESSION_BUS_ADDRESS", busAddress_);
  const QString script = QStringLiteral(VORN_SOURCE_DIR "/tests/app/atspi_tree.py");
  const auto r = RunTool(kPython, {script, QString::number(vorn_->processId()), "20"}, env, 60000);
  if (!r.ok()) {
    qWarning("atspi_tree.py: %s", r.err.constData());
    return {};
  }
  return QJsonDocument::fromJson(r.out).array();
}

QImage TestE2eAccessible::SteadyGrab(quint64 window) {
  QImage last, shot;
  QRect lastRect;
  WaitUntil(
      [&] {
        const auto self = x_.Info(window);
        if (!self) return false;
        const QRect rect = self->rect;
        const bool still = rect == lastRect;
        lastRect = rect;
        for (quint64 id : x_.SearchByPid(vorn_->processId())) {
          const auto info = x_.Info(id);
          // A tooltip or menu over the rectangle (the tray icon lies elsewhere).
          if (info && info->viewable && info->overrideRedirect && info->rect.intersects(rect))
            return false;
        }
        shot = x_.Grab(rect);
        if (shot.isNull()) return false;
        shot = shot.convertToFormat(QImage::Format_RGB32);
        const bool same = shot == last;
        last = shot;
        return still && same;
      },
      kTimeoutMs, 200);
  return shot;
}

QPoint TestE2eAccessible::ClientPoint(quint64 id, QPoint p, int scale, bool border) const {
  const auto info = x_.Info(id);
  return info ? info->rect.topLeft() + (p + (border ? QPoint(1, 1) : QPoint())) * scale : QPoint();
}

void TestE2eAccessible::gaugesFollowTraffic() {
  const auto strip = StartInNamespace(true);
  QVERIFY(strip);
  x_.MoveMouse({1270, 10});
  QJsonArray tree = Tree();
  QVERIFY(!tree.isEmpty());
  // The window names the adapter the strip shows: the default route's.
  const QJsonObject window = Find(tree, "filler", vorn::test::kCaption);
  QCOMPARE(window["description"].toString(), QString("Adapter: vfa"));
  for (const auto& [caption, direction] :
       {std::pair{"IN", "inbound"}, std::pair{"OUT", "outbound"}}) {
    const QJsonObject gauge = Find(tree, "progress bar", caption);
    QVERIFY2(!gauge.isEmpty(), caption);
    QCOMPARE(gauge["description"].toString(),
             QString("Current %1 rate, percent of its peak").arg(direction));
    const QJsonArray relations = gauge["relations"].toArray();
    QVERIFY2(relations.contains(QJsonArray{"labelled by", caption, "label"}),
             qPrintable(QJsonDocument(relations).toJson(QJsonDocument::Compact)));
  }
  // Each figure is labelled by its row, the column headers and its unit,
  // and nothing else; each caption labels its figures.
  for (const auto& [caption, direction] :
       {std::pair{"IN", "inbound"}, std::pair{"OUT", "outbound"}}) {
    const QJsonArray expected = {QJsonArray{"labelled by", caption, "label"},
                                 QJsonArray{"labelled by", kColumnHeaders, "label"},
                                 QJsonArray{"labelled by", "kbps", "label"}};
    for (const char* figure : {"Current", "Peak", "Average"}) {
      const QString description = QString("%1 %2 rate, kbps").arg(figure, direction);
      const QJsonObject o = FindDescribed(tree, description);
      QVERIFY2(!o.isEmpty(), qPrintable(description));
      QCOMPARE(o["role"].toString(), QString("label"));
      const QJsonArray relations = o["relations"].toArray();
      QVERIFY2(
          relations == expected,
          qPrintable(description + ": " + QJsonDocument(relations).toJson(QJsonDocument::Compact)));
    }
    // The row's caption labels its gauge and its three figures.
    const QJsonArray captionRelations = Find(tree, "label", caption)["relations"].toArray();
    int figures = 0;
    for (const auto& r : captionRelations) {
      const QJsonArray a = r.toArray();
      figures += a[0] == "label for" && a[2] == "label";
    }
    QVERIFY2(
        figures == 3 && captionRelations.contains(QJsonArray{"label for", caption, "progress bar"}),
        qPrintable(QJsonDocument(captionRelations).toJson(QJsonDocument::Compact)));
  }

  iperfServer_ = x_.Launch("ip", {"netns", "exec", QString::fromStdString(kNsB), "iperf3", "-s",
                                  "-B", "10.79.0.2", "-p", "5311"});
  QVERIFY(iperfServer_);
  // Steady traffic one way, then none: the gauge of that way is near full
  // while it flows and 0 after, in every reading the share of the figures.
  for (const bool reverse : {false, true}) {
    const QString caption = reverse ? "IN" : "OUT";
    const QString direction = reverse ? "inbound" : "outbound";
    QStringList client = {"netns",  "exec", QString::fromStdString(kNsA),
                          "iperf3", "-c",   "10.79.0.2",
                          "-p",     "5311", "-u",
                          "-b",     "40M",  "-t",
                          "60"};
    if (reverse) client << "-R";
    // The server takes one test at a time: the next client waits for the last.
    Row row;
    QVERIFY2(WaitUntil(
                 [&] {
                   if (!iperfClient_ || iperfClient_->state() == QProcess::NotRunning)
                     iperfClient_ = x_.Launch("ip", client);
                   row = ReadRow(Tree(), caption, direction);
                   return row.consistent() && row.value >= 80 && row.current >= 30000;
                 },
                 kTimeoutMs * 2, 500),
             qPrintable(caption + " while the traffic flows: " + row.text()));
    QCOMPARE(row.min, 0);
    QCOMPARE(row.max, 100);
    // A listener hears the current figure and the gauge fall to 0 as the
    // traffic stops, without asking for them.
    QProcess listener;
    {
      QProcessEnvironment env = x_.Environment();
      env.insert("DBUS_SESSION_BUS_ADDRESS", busAddress_);
      listener.setProcessEnvironment(env);
    }
    listener.start(kPython,
                   {QStringLiteral(VORN_SOURCE_DIR "/tests/app/atspi_tree.py"), "--events",
                    QString::number(vorn_->processId()), QString::number(kTimeoutMs * 2 / 1000),
                    "name:Current " + direction + " rate, kbps=0", "value:" + caption + "=0"});
    QByteArray heard;
    QVERIFY2(WaitUntil(
                 [&] {
                   listener.waitForReadyRead(100);
                   heard += listener.readAllStandardOutput();
                   return heard.startsWith("ready\n") || listener.state() == QProcess::NotRunning;
                 },
                 kTimeoutMs * 2),
             "the listener never heard the program");
    QVERIFY2(heard.startsWith("ready\n"), listener.readAllStandardError().constData());
    x_.StopProgram(iperfClient_, 1000);
    iperfClient_ = nullptr;
    QVERIFY(listener.waitForFinished(kTimeoutMs * 3));
    heard += listener.readAllStandardOutput();
    QVERIFY2(
        listener.exitStatus() == QProcess::NormalExit && listener.exitCode() == 0,
        qPrintable(caption + ": " + listener.readAllStandardError() + "\n" + heard.right(2000)));
    QVERIFY2(WaitUntil(
                 [&] {
                   row = ReadRow(Tree(), caption, direction);
                   return row.consistent() && row.current == 0;
                 },
                 kTimeoutMs, 500),
             qPrintable(caption + " after the traffic: " + row.text()));
    QCOMPARE(row.value, 0);
    QVERIFY2(row.peak >= 30000, qPrintable(row.text()));
  }
}

void TestE2eAccessible::keyboardMenuAfterFocus_data() {
  QTest::addColumn<bool>("click");
  QTest::addColumn<QString>("key");
  for (bool click : {false, true})
    for (const char* key : {"Menu", "shift+F10"})
      QTest::addRow("%s, %s", click ? "a click" : "the window manager", key) << click << key;
}

// Another window has the focus; the strip takes it back from the window
// manager (as Alt+Tab asks for it) or by a click on a figure, looks the
// same as before, and then the key opens the context menu.
void TestE2eAccessible::keyboardMenuAfterFocus() {
  QFETCH(bool, click);
  QFETCH(QString, key);
  const auto strip = StartInNamespace(false);
  QVERIFY(strip);
  other_ = x_.Launch("xlogo", {"-geometry", "200x200+600+300"});
  QVERIFY(other_);
  // xlogo sets no _NET_WM_PID: found by its name.
  std::optional<WindowInfo> logo;
  QVERIFY(WaitUntil(
      [&] {
        const auto ids = x_.SearchByName("^xlogo$");
        if (!ids.isEmpty()) logo = x_.Info(ids.first());
        return logo && logo->viewable;
      },
      kTimeoutMs, 100));
  const auto active = [&] { return x_.RootPropertyWindow("_NET_ACTIVE_WINDOW"); };
  QVERIFY(x_.Run("xdotool", {"windowactivate", QString::number(logo->id)}).ok());
  QVERIFY2(WaitUntil([&] { return active() == logo->id; }, kTimeoutMs),
           "xlogo never had the focus");
  x_.MoveMouse({1270, 10});
  const QImage before = SteadyGrab(strip->id);
  QVERIFY(!before.isNull());

  if (click) {
    // The average outbound figure: no drag handle, no command.
    QVERIFY(x_.Click(StripPoint(strip->id, QPoint(24 + 317 + 20, 18 + 8 + 7))));
  } else {
    QVERIFY(x_.Run("xdotool", {"windowactivate", QString::number(strip->id)}).ok());
  }
  QVERIFY2(WaitUntil([&] { return active() == strip->id; }, kTimeoutMs),
           qPrintable(QString("active window 0x%1").arg(active(), 0, 16)));
  x_.MoveMouse({1270, 10});
  const QImage after = SteadyGrab(strip->id);
  QVERIFY(before == after);

  QVERIFY(x_.Keys({key}));
  const auto menu =
      WaitForPopup([](const WindowInfo& w) { return w.rect.height() >= 100; }, kTimeoutMs);
  QVERIFY2(menu, qPrintable(key + " opened no menu; " + DescribeWindows(true)));
  // Over the strip, not somewhere off it.
  QVERIFY2(strip->rect.adjusted(-1, -1, 1, 1).contains(menu->rect.topLeft()),
           qPrintable(QString("menu at %1,%2").arg(menu->rect.x()).arg(menu->rect.y())));
  QVERIFY(x_.Keys({"Escape"}));
  QVERIFY(WaitHidden(menu->id, kTimeoutMs));
}

void TestE2eAccessible::pixelsUnchangedByAccessibility_data() {
  QTest::addColumn<int>("scale");
  QTest::newRow("scale 1") << 1;
  QTest::newRow("scale 2") << 2;
}

// The same first start twice, with the bridge off, then on and every
// object read through AT-SPI: the strip, the full view and the About box
// are grabbed each time and compared pixel by pixel.
void TestE2eAccessible::pixelsUnchangedByAccessibility() {
  QFETCH(int, scale);
  const QString before = qEnvironmentVariable("VORN_BEFORE_BINARY");
  QList<QImage> shots[2];
  for (int accessible = 0; accessible < 2; ++accessible) {
    const auto strip = StartInNamespace(accessible, scale, accessible ? QString() : before);
    QVERIFY(strip);
    const auto read = [&] {
      if (accessible) QVERIFY(!Tree().isEmpty());
    };
    read();
    x_.MoveMouse({1270, 10});
    shots[accessible] << SteadyGrab(strip->id);

    WaitClickGap();
    QVERIFY(x_.Click(ClientPoint(strip->id, kImage1.center(), scale, true), 3));
    MarkClick();
    const auto menu =
        WaitForPopup([](const WindowInfo& w) { return w.rect.height() >= 100; }, kTimeoutMs);
    QVERIFY(menu);
    QStringList keys;
    for (int i = 0; i < vorn::test::MenuDownPresses("Full View"); ++i) keys << "Down";
    QVERIFY(x_.Keys(keys << "Return"));
    QVERIFY(WaitHidden(menu->id, kTimeoutMs));
    std::optional<WindowInfo> full;
    QVERIFY(WaitUntil(
        [&] {
          full = x_.Info(MainWindow());
          return full && full->rect.size() == kFullClient * scale;
        },
        kTimeoutMs, 100));
    read();
    x_.MoveMouse({1270, 10});
    shots[accessible] << SteadyGrab(full->id);

    WaitClickGap();
    // On the bare client area, right of the buttons.
    QVERIFY(x_.Click(ClientPoint(full->id, QPoint(420, 60), scale, false), 3));
    MarkClick();
    const auto menu2 =
        WaitForPopup([](const WindowInfo& w) { return w.rect.height() >= 100; }, kTimeoutMs);
    QVERIFY(menu2);
    keys.clear();
    for (int i = 0; i < vorn::test::MenuDownPresses("About"); ++i) keys << "Down";
    QVERIFY(x_.Keys(keys << "Return"));
    QVERIFY(WaitHidden(menu2->id, kTimeoutMs));
    const auto about = x_.WaitForWindow(
        vorn_->processId(),
        [&](const WindowInfo& w) {
          return !w.overrideRedirect && w.name == "About" && w.rect.size() == kAboutClient * scale;
        },
        kTimeoutMs);
    QVERIFY2(about, qPrintable(DescribeWindows(true)));
    read();
    x_.MoveMouse({1270, 10});
    shots[accessible] << SteadyGrab(about->id);
    EndProgram();
  }
  const char* const what[] = {"strip", "full view", "About box"};
  for (int i = 0; i < 3; ++i) {
    const QImage& a = shots[0].value(i);
    const QImage& b = shots[1].value(i);
    QVERIFY2(!a.isNull() && !b.isNull(), what[i]);
    if (!shotDir_.isEmpty()) {
      QDir().mkpath(shotDir_);
      a.save(QDir(shotDir_).filePath(QString("a11y-off-%1-x%2.png").arg(i).arg(scale)));
      b.save(QDir(shotDir_).filePath(QString("a11y-on-%1-x%2.png").arg(i).arg(scale)));
    }
    QCOMPARE(a.size(), b.size());
    int differ = 0;
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x) differ += a.pixel(x, y) != b.pixel(x, y);
    QVERIFY2(differ == 0, qPrintable(QString("%1: %2 pixels differ").arg(what[i]).arg(differ)));
  }
}

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList missing = vorn::test::XSession::MissingTools();
  for (const char* tool : {"iperf3", "dbus-daemon", "dbus-send", "xlogo", kPython})
    if (QStandardPaths::findExecutable(tool).isEmpty()) missing << tool;
  if (!QFileInfo(kBusLauncher).isExecutable()) missing << kBusLauncher;
  if (RunQuiet(std::string(kPython) + " -c 'import pyatspi'") != 0) missing << "pyatspi";
  if (!missing.isEmpty()) {
    fprintf(stderr,
            "SKIP: needs %s (Debian packages xvfb icewm xdotool x11-utils x11-apps imagemagick "
            "iperf3 dbus-daemon dbus-bin at-spi2-core python3-pyatspi)\n",
            qPrintable(missing.join(", ")));
    return 77;
  }
  if (geteuid() != 0) {
    fprintf(stderr, "SKIP: needs root for its network namespaces\n");
    return 77;
  }
  TestE2eAccessible tc;
  return QTest::qExec(&tc, argc, argv);
}

#include "test_e2e_accessible.moc"
