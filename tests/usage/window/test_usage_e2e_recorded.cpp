// SPDX-License-Identifier: GPL-3.0-or-later
// The usage window and the allowance notices over what the real
// vorn-recorder stored, in network namespaces of the test's own with a
// known amount of UDP through a veth (counted by sysfs):
// - windowShowsTheRecording: the recorder ended with SIGTERM, then the
//   real window in the recorder's namespace under Xvfb with icewm, read
//   through AT-SPI (usage_atspi.py): the totals it shows are the sums of
//   `vorn-usage --export=csv` over the same days in the same units; each
//   range draws the link's rows (pixels of the inbound colour in the plot,
//   against loopback without rows); the readout under the pointer over the
//   stored day is drawn and says (as screen readers are told) that day's
//   bytes, as the window's own totals cell has them.
// - noticesAtEachThreshold: the recorder with a notification server on a
//   private bus; traffic crosses 80, 90 and 100 % of the allowance in
//   steps and each notice comes once, in order, at the recorder's minute
//   write; restarted within the month it sends none again; a second link
//   that jumps past all three at once gets the highest alone.
// Needs root, dbus-daemon, at-spi2-core, python3-pyatspi and the X
// session's tools; exits 77 otherwise.

#include <unistd.h>

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QtTest>
#include <cstdio>
#include <functional>

#include "support/netns.h"
#include "support/private_bus.h"
#include "support/xsession.h"
#include "usage/quota/quota_config.h"
#include "usage/store/usage_store.h"
#include "usage/window/notification_server.h"
#include "usage/window/recorded_link.h"
#include "usage/window/usage_units.h"

using vorn::test::ExportFor;
using vorn::test::ExportSums;
using vorn::test::RecordedLink;
using vorn::test::RecorderInNamespace;
using vorn::test::RunTool;
using vorn::test::StoredCounterIs;
using vorn::test::WaitUntil;
using vorn::test::XSession;

namespace {

constexpr int kTimeoutMs = 30000;
constexpr int kMinuteMs = 75000;  // the recorder's next minute write, and some
const char* const kBusLauncher = "/usr/libexec/at-spi-bus-launcher";
const char* const kPython = "/usr/bin/python3";  // the one python3-pyatspi is for
const std::string kMac = "02:00:00:00:78:01";
const std::string kMacW = "02:00:00:00:78:02";
// The graph's inbound colour and its fill under a line (a quarter of it
// over the white base).
const QRgb kIn = qRgb(0x1f, 0x6f, 0xb4);
const QRgb kInFill = qRgb((0x1f + 3 * 255) / 4, (0x6f + 3 * 255) / 4, (0xb4 + 3 * 255) / 4);

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// The reason the case cannot run here, or empty.
QString Missing(bool desktop) {
  if (geteuid() != 0) return "needs root for network namespaces";
  if (vorn::test::RunQuiet("ip -V") != 0) return "needs the ip tool";
  if (QStandardPaths::findExecutable("dbus-daemon").isEmpty())
    return "needs dbus-daemon (Debian package dbus-daemon)";
  if (!desktop) return {};
  const QStringList tools = XSession::MissingTools();
  if (!tools.isEmpty()) return "needs " + tools.join(", ");
  if (!QFileInfo::exists(kBusLauncher)) return "needs at-spi2-core";
  if (vorn::test::RunQuiet(std::string(kPython) + " -c 'import pyatspi' 2>/dev/null") != 0)
    return "needs python3-pyatspi";
  return {};
}

// The state and config folders of one user below home.
QProcessEnvironment UserEnvironment(QProcessEnvironment env, const QString& home) {
  env.insert("HOME", home);
  env.insert("XDG_STATE_HOME", home + "/state");
  env.insert("XDG_CONFIG_HOME", home + "/config");
  return env;
}

// Pixels of the graph's inbound colour (line or fill) below the legend.
int InboundPixels(const QImage& img, int skipTop) {
  int n = 0;
  for (int y = skipTop; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QRgb p = img.pixel(x, y) & 0xffffff;
      n += p == (kIn & 0xffffff) || p == (kInFill & 0xffffff);
    }
  return n;
}

// With VORN_SCREENSHOT_DIR set, the grab is kept there for a look.
bool Save(const QImage& img, const QString& name) {
  const QString dir = qEnvironmentVariable("VORN_SCREENSHOT_DIR");
  return !dir.isEmpty() && img.save(dir + "/recorded-" + name + ".png");
}

QRect RectOf(const QJsonValue& v) {
  const QJsonArray a = v.toArray();
  return a.size() == 4 ? QRect(a[0].toInt(), a[1].toInt(), a[2].toInt(), a[3].toInt()) : QRect();
}

}  // namespace

class TestUsageE2eRecorded : public QObject {
  Q_OBJECT

  QTemporaryDir tmp_;
  XSession x_;
  QProcess bus_, launcher_;
  QString busAddress_;

  // A session bus on a socket path (another namespace sees no abstract
  // socket) with the AT-SPI bus launcher on it.
  QString StartAccessibility() {
    const QString config = x_.TempPath() + "/a11y-session.conf";
    if (!vorn::test::WritePrivateBusConfig(config)) return "cannot write " + config;
    busAddress_ = "unix:path=" + x_.TempPath() + "/a11y-bus";
    bus_.setProcessEnvironment(x_.Environment());
    bus_.start("dbus-daemon", {"--config-file=" + config, "--nofork", "--print-address=1",
                               "--address=" + busAddress_});
    if (!bus_.waitForStarted() || vorn::test::ReadBusAddress(bus_).isEmpty())
      return "the session bus did not start";
    QProcessEnvironment env = x_.Environment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", busAddress_);
    launcher_.setProcessEnvironment(env);
    launcher_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    launcher_.start(kBusLauncher, {"--launch-immediately"});
    if (!launcher_.waitForStarted()) return "the AT-SPI bus launcher did not start";
    // Qt asks for the accessibility bus once, at its start.
    if (!WaitUntil(
            [&] {
              return RunTool("dbus-send",
                             {"--session", "--print-reply=literal", "--dest=org.freedesktop.DBus",
                              "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                              "string:org.a11y.Bus"},
                             env, 5000)
                  .out.contains("true");
            },
            kTimeoutMs, 100))
      return "the AT-SPI bus launcher never owned org.a11y.Bus";
    return {};
  }

  QJsonArray Tree(qint64 pid) {
    QProcessEnvironment env = x_.Environment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", busAddress_);
    const auto r = RunTool(kPython,
                           {QStringLiteral(VORN_SOURCE_DIR "/tests/usage/window/usage_atspi.py"),
                            QString::number(pid), "20"},
                           env, 60000);
    if (!r.ok()) qWarning("usage_atspi.py: %s", r.err.constData());
    return QJsonDocument::fromJson(r.out).array();
  }
  static QJsonObject Find(const QJsonArray& tree,
                          const std::function<bool(const QJsonObject&)>& f) {
    for (const QJsonValue& v : tree)
      if (f(v.toObject())) return v.toObject();
    return {};
  }
  static QJsonObject Named(const QJsonArray& tree, const QString& name) {
    return Find(tree, [&](const QJsonObject& o) { return o["name"].toString() == name; });
  }
  // The totals' row of the interface, as column header to cell.
  static QHash<QString, QJsonObject> Row(const QJsonArray& tree, const QString& name) {
    const QJsonObject t = Named(tree, "Totals")["table"].toObject();
    const QJsonArray headers = t["headers"].toArray();
    for (const QJsonValue& row : t["rows"].toArray()) {
      const QJsonArray cells = row.toArray();
      if (cells.isEmpty() || cells[0].toObject()["name"].toString() != name) continue;
      QHash<QString, QJsonObject> out;
      for (int c = 0; c < cells.size() && c < headers.size(); ++c)
        out[headers[c].toString()] = cells[c].toObject();
      return out;
    }
    return {};
  }

  // A grab once two in a row are the same: the window has painted.
  QImage SteadyGrab(const QRect& r) {
    QImage last = x_.Grab(r), now;
    WaitUntil(
        [&] {
          now = x_.Grab(r);
          const bool same = now == last;
          last = now;
          return same;
        },
        kTimeoutMs, 200);
    return now;
  }

 private slots:
  void windowShowsTheRecording() {
    RecordedLink link("vorn-uer-");
    QVERIFY2(link.Make("va", kMac, 78), "cannot make the namespaces and the veth");
    const QString home = tmp_.path() + "/window";
    QVERIFY(QDir().mkpath(home + "/state/vorn"));
    const std::string db = (home + "/state/vorn/usage.sqlite3").toStdString();
    const QProcessEnvironment user =
        UserEnvironment(QProcessEnvironment::systemEnvironment(), home);

    // Recorded: 40 MB in, the recorder's minute written, then SIGTERM.
    const uint64_t rx0 = link.Sysfs("va", "rx_bytes"), tx0 = link.Sysfs("va", "tx_bytes");
    {
      RecorderInNamespace rec;
      QVERIFY(rec.Start(link.NamespaceA(), db, user));
      QVERIFY2(WaitUntil([&] { return StoredCounterIs(db, "va", rx0); }, kTimeoutMs),
               "the recorder stored no starting point");
      QVERIFY(link.Send("va", 40'000'000));
      const uint64_t rx1 = link.Sysfs("va", "rx_bytes");
      QVERIFY2(WaitUntil([&] { return StoredCounterIs(db, "va", rx1); }, kMinuteMs),
               "the recorder's minute never held the traffic");
      QCOMPARE(rec.Stop(), 0);
    }
    const uint64_t moved = link.Sysfs("va", "rx_bytes") - rx0;
    const uint64_t movedOut = link.Sysfs("va", "tx_bytes") - tx0;

    // The export over the window's four periods (local days, the month from its 1st).
    const QDate today = QDate::currentDate();
    const auto day = [](QDate d) { return d.toString(Qt::ISODate); };
    const auto exported = [&](QDate from, QDate to) {
      return ExportFor(VORN_USAGE_BIN, db, kMac,
                       {"--resolution=minute", "--from=" + day(from), "--to=" + day(to)});
    };
    const QDate monthStart(today.year(), today.month(), 1);
    const struct {
      const char* name;
      ExportSums sums;
    } periods[] = {{"Today", exported(today, today)},
                   {"Yesterday", exported(today.addDays(-1), today.addDays(-1))},
                   {"This month", exported(monthStart, today)},
                   {"Last month", exported(monthStart.addMonths(-1), monthStart.addDays(-1))}};
    QVERIFY(periods[0].sums.ok);
    qInfo("sysfs: %llu in, %llu out; export today: %llu in, %llu out in %d rows",
          (unsigned long long)moved, (unsigned long long)movedOut,
          (unsigned long long)periods[0].sums.rx, (unsigned long long)periods[0].sums.tx,
          periods[0].sums.rows);
    QVERIFY2(periods[0].sums.rx <= moved && periods[0].sums.rx * 1000 >= moved * 999,
             "the recording is not what sysfs counted");

    // The window in the recorder's namespace: it reads the same live
    // table for its last ten minutes.
    QString error;
    QVERIFY2(x_.Start(&error, QSize(1280, 800)), qPrintable(error));
    error = StartAccessibility();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QProcessEnvironment env = UserEnvironment(x_.Environment(), home);
    env.insert("DBUS_SESSION_BUS_ADDRESS", busAddress_);
    env.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QProcess window;
    window.setProcessEnvironment(env);
    window.setProcessChannelMode(QProcess::ForwardedChannels);
    window.start("ip", {"netns", "exec", Q(link.NamespaceA()), VORN_USAGE_BIN});
    QVERIFY(window.waitForStarted(10000));
    const auto stop = qScopeGuard([&] {
      window.terminate();
      if (!window.waitForFinished(10000)) window.kill();
      window.waitForFinished(5000);
      for (QProcess* p : {&launcher_, &bus_}) {
        p->terminate();
        p->waitForFinished(5000);
      }
      x_.Stop();
    });
    const auto mapped = x_.WaitForWindow(
        window.processId(), [](const vorn::test::WindowInfo& i) { return i.rect.width() >= 600; },
        kTimeoutMs);
    QVERIFY2(mapped, "the window did not map");
    QCOMPARE(x_.NetWmName(mapped->id), QString("VORN Usage"));

    // A veth is a virtual link: listed once the check box says so.
    QJsonArray tree = Tree(window.processId());
    QVERIFY2(!Named(tree, "Totals").isEmpty(), "no totals table read through AT-SPI");
    QVERIFY2(Row(tree, "va").isEmpty(), "a virtual link listed before it was asked for");
    QVERIFY(x_.Click(mapped->rect.topLeft() + QPoint(mapped->rect.width() / 2, 10)));
    QVERIFY(x_.Keys({"alt+v"}));
    QHash<QString, QJsonObject> row;
    QVERIFY2(WaitUntil(
                 [&] {
                   tree = Tree(window.processId());
                   row = Row(tree, "va");
                   return !row.isEmpty();
                 },
                 kTimeoutMs, 200),
             "va not listed with the virtual links shown");
    for (const auto& p : periods) {
      const QString in = QString(p.name) + " in", out = QString(p.name) + " out";
      for (const auto& [column, bytes] : {std::pair{in, p.sums.rx}, std::pair{out, p.sums.tx}}) {
        const QString shown = row[column]["name"].toString(),
                      want = Q(vorn::usage::FormatBytes(bytes, vorn::usage::ByteUnits::SI));
        QVERIFY2(
            shown == want,
            qPrintable(
                QString("%1: the window shows %2, the export sums %3").arg(column, shown, want)));
      }
    }

    // The graph of va, then of lo (nothing stored), in each range.
    const auto select = [&](const QString& name) {
      const QRect cell = RectOf(Row(Tree(window.processId()), name)["Interface"]["extents"]);
      if (cell.isEmpty() || !x_.Click(cell.center())) return false;
      return WaitUntil(
          [&] {
            return Named(Tree(window.processId()), "Traffic graph")["description"]
                .toString()
                .startsWith(name + ",");
          },
          kTimeoutMs, 200);
    };
    const QRect graph = RectOf(Named(tree, "Traffic graph")["extents"]);
    QVERIFY2(graph.width() > 300 && graph.height() > 120, "no graph on the screen");
    constexpr int legend = 28;  // the title and legend line above the plot
    const QStringList ranges = {"10 minutes", "24 hours", "30 days", "12 months"};
    QList<int> va, lo;
    QImage year;
    for (const QString& name : {QString("va"), QString("lo")}) {
      QVERIFY2(select(name), qPrintable(name + " could not be selected"));
      QVERIFY(x_.MoveMouse(QPoint(2, 2)));
      for (int r = 0; r < 4; ++r) {
        QVERIFY(x_.Keys({QString("ctrl+%1").arg(r + 1)}));
        const QImage img = SteadyGrab(graph);
        Save(img, QString("%1-%2").arg(name).arg(r + 1));
        (name == "va" ? va : lo) << InboundPixels(img, legend);
        if (name == "va" && r == 3) year = img;
      }
    }
    for (int r = 0; r < 4; ++r) {
      qInfo("%s: %d pixels of the inbound colour for va, %d for lo", qPrintable(ranges[r]), va[r],
            lo[r]);
      QVERIFY2(va[r] - lo[r] > 40, qPrintable(ranges[r] + " draws nothing of the stored rows"));
    }

    // The readout over today's bar of the year: a box drawn, and what it
    // says (the graph's description while a point is read out) holds
    // today's bytes as the window's own totals cell has them.
    QVERIFY(select("va"));
    QVERIFY(x_.Keys({"ctrl+4"}));
    // The rightmost column of the bar colour: today's bar; its middle.
    int barX = -1, barTop = -1, barBottom = -1;
    for (int x = year.width() - 1; x >= 0 && barX < 0; --x)
      for (int y = legend; y < year.height(); ++y)
        if ((year.pixel(x, y) & 0xffffff) == (kIn & 0xffffff)) {
          if (barX < 0) barTop = y;
          barX = x;
          barBottom = y;
        }
    QVERIFY2(barX >= 0, "no bar in the year");
    const int barY = (barTop + barBottom) / 2;
    const QImage before = SteadyGrab(graph);
    const QString todayIn = row["Today in"]["name"].toString();
    QVERIFY(x_.MoveMouse(graph.topLeft() + QPoint(barX, barY)));
    QString said;
    const bool says = WaitUntil(
        [&] {
          said = Named(Tree(window.processId()), "Traffic graph")["description"].toString();
          return said.contains(", In ") && said.contains(", " + todayIn + ", Out ");
        },
        kTimeoutMs, 200);
    QVERIFY2(says, qPrintable("the readout over today does not say " + todayIn + ": " + said));
    const QImage shown = x_.Grab(graph);
    if (shown == before) Save(shown, "readout");
    QVERIFY2(shown != before, "no readout box drawn under the pointer");
  }

  void noticesAtEachThreshold() {
    RecordedLink link("vorn-uen-");
    QVERIFY2(link.Make("va", kMac, 78) && link.Make("vw", kMacW, 79),
             "cannot make the namespaces and the veths");
    // The recorder in namespace a reaches the bus by its socket's path.
    PrivateNotificationBus bus;
    const QString busError = bus.Start("unix:path=" + tmp_.path() + "/notify-bus");
    QVERIFY2(busError.isEmpty(), qPrintable(busError));
    const QString home = tmp_.path() + "/notices";
    QVERIFY(QDir().mkpath(home + "/state/vorn"));
    const std::string db = (home + "/state/vorn/usage.sqlite3").toStdString();
    const std::string ini = (home + "/config/vorn/usage.ini").toStdString();
    QProcessEnvironment env = UserEnvironment(QProcessEnvironment::systemEnvironment(), home);
    env.insert("DBUS_SESSION_BUS_ADDRESS", bus.Address());

    // The allowance in bytes of what va will move this month, a tenth a step.
    constexpr uint64_t kAllowance = 100'000'000;
    const uint64_t rx0 = link.Sysfs("va", "rx_bytes"), tx0 = link.Sysfs("va", "tx_bytes");
    auto rec = std::make_unique<RecorderInNamespace>();
    QVERIFY(rec->Start(link.NamespaceA(), db, env));
    QVERIFY(WaitUntil([&] { return StoredCounterIs(db, "va", rx0); }, kTimeoutMs));
    // As the window writes it: the day the month starts is this month's 1st.
    vorn::usage::WriteQuota(ini, "va", kMac, {kAllowance, 1});

    const auto summary = [](int level) {
      return level >= 100
                 ? QString("VORN Usage|vorn|va has used its monthly allowance")
                 : QString("VORN Usage|vorn|va has used %1 % of its monthly allowance").arg(level);
    };
    // vw moves twice the allowance it will get, before it has one: stored
    // with va's minutes, no notice.
    QVERIFY(link.Send("vw", 2'000'000));
    const uint64_t w1 = link.Sysfs("vw", "rx_bytes");
    QStringList want;
    for (const int level : {80, 90, 100}) {
      // Up to half a step past the threshold: counters below it, the UDP
      // headers and the Ethernet frame's bytes above the payload.
      const uint64_t target = kAllowance * static_cast<uint64_t>(level + 5) / 100;
      const uint64_t used = link.Sysfs("va", "rx_bytes") - rx0 + link.Sysfs("va", "tx_bytes") - tx0;
      QVERIFY(link.Send("va", (target - used) * 1400 / 1442));
      const uint64_t now = link.Sysfs("va", "rx_bytes") - rx0;
      qInfo("%d %%: %llu bytes in", level, (unsigned long long)now);
      QVERIFY(now * 100 >= kAllowance * static_cast<uint64_t>(level) &&
              now * 100 < kAllowance * static_cast<uint64_t>(level + 10));
      want << summary(level);
      QVERIFY2(WaitUntil([&] { return bus.Server().Summaries().size() >= want.size(); }, kMinuteMs),
               qPrintable(QString("no notice at %1 %").arg(level)));
      QCOMPARE(bus.Server().Summaries(), want);
    }

    // The recorder ended and started again. vw's allowance written then
    // makes the new recorder look at every link's month: va's notices are
    // not sent again, vw gets the highest alone.
    QVERIFY(WaitUntil([&] { return StoredCounterIs(db, "vw", w1); }, kMinuteMs));
    QCOMPARE(rec->Stop(), 0);
    rec = std::make_unique<RecorderInNamespace>();
    QVERIFY(rec->Start(link.NamespaceA(), db, env));
    vorn::usage::WriteQuota(ini, "vw", kMacW, {1'000'000, 1});
    want << "VORN Usage|vorn|vw has used its monthly allowance";
    QVERIFY2(WaitUntil([&] { return bus.Server().Summaries().size() >= want.size(); }, kMinuteMs),
             "no notice for vw after a restart");
    // The recorder looks at the links in the order they were stored in, va
    // before vw: a notice repeated for va would have come first.
    {
      auto store = vorn::usage::UsageStore::Open(db, vorn::usage::UsageStore::Mode::Read);
      QStringList order;
      for (const auto& i : store->Interfaces()) order << Q(i.name);
      QVERIFY2(order.indexOf("va") >= 0 && order.indexOf("va") < order.indexOf("vw"),
               qPrintable(order.join(' ')));
    }
    QCOMPARE(bus.Server().Summaries(), want);
    // And its next minute's write sends nothing more.
    const uint64_t w2 = link.Sysfs("vw", "rx_bytes") + 1;
    QVERIFY(link.Send("vw", 1));
    QVERIFY(WaitUntil([&] { return StoredCounterIs(db, "vw", link.Sysfs("vw", "rx_bytes")); },
                      kMinuteMs));
    QVERIFY(link.Sysfs("vw", "rx_bytes") >= w2);
    QCOMPARE(rec->Stop(), 0);
    QCOMPARE(bus.Server().Summaries(), want);
  }
};

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The list of functions needs none of it: the build checks it against its tests.
  if (!app.arguments().contains("-functions")) {
    const bool onlyNotices = app.arguments().contains("noticesAtEachThreshold") &&
                             !app.arguments().contains("windowShowsTheRecording");
    const QString why = Missing(!onlyNotices);
    if (!why.isEmpty()) {
      std::fprintf(stderr, "test_usage_e2e_recorded: %s; skipped\n", qPrintable(why));
      return 77;
    }
  }
  TestUsageE2eRecorded t;
  return QTest::qExec(&t, argc, argv);
}
#include "test_usage_e2e_recorded.moc"
