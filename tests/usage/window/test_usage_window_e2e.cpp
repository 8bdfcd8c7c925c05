// SPDX-License-Identifier: GPL-3.0-or-later
// vorn-usage's window under Xvfb with icewm over a prepared database: it
// maps as "VORN Usage"; each range draws its data (the graph's pixels differ
// from the same window over a database without rows, and from the other
// ranges); the pointer over the graph brings up the readout; and with no
// recorder running, its line's button starts one (the program beside, since
// the session has no systemd user manager), after which the line goes.
#include <signal.h>
#include <sys/stat.h>

#include <QDateTime>
#include <QtTest>

#include "support/xsession.h"
#include "usage/window/recorder_status.h"
#include "usage/window/usage_db_fixture.h"

using vorn::test::WaitUntil;
using vorn::test::XSession;

namespace {

constexpr int kTimeoutMs = 30000;

qint64 Difference(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return -1;
  qint64 d = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) d += a.pixel(x, y) != b.pixel(x, y);
  return d;
}

// Minutes of the last two days, hours and days of the last 200 days, for
// eth0; the same interface without rows in the empty one.
void Prepare(const std::string& path, bool rows) {
  vorn::test::UsageDbFixture db(path);
  const int64_t now = QDateTime::currentSecsSinceEpoch();
  const int64_t start = now - now % 60 - 200 * 86400LL;
  db.AddInterface(1, "eth0", "52:54:00:12:34:56", "physical", start);
  if (!rows) return;
  db.Begin();
  for (int64_t t = start; t < now - 120; t += t < now - 2 * 86400 ? 3600 : 60) {
    // A rate that climbs through each day, so every range has a shape.
    const uint64_t bytes = 1'000'000 + static_cast<uint64_t>((t / 60) % 1440) * 20'000;
    db.AddMinute(1, t, bytes, bytes / 4);
  }
  db.Commit();
}

}  // namespace

class TestUsageWindowE2e : public QObject {
  Q_OBJECT

  XSession session_;
  QTemporaryDir tmp_;

  struct Window {
    QProcess p;
    quint64 id = 0;
    QRect rect;
    ~Window() {
      if (p.state() != QProcess::NotRunning) {
        p.terminate();
        if (!p.waitForFinished(10000)) p.kill();
        p.waitForFinished(5000);
      }
    }
  };

  // The window over the state folder below home; waits until it is mapped.
  bool Open(Window& w, const QString& home) {
    QProcessEnvironment env = session_.Environment();
    env.insert("HOME", home);
    env.insert("XDG_STATE_HOME", home + "/state");
    env.insert("XDG_CONFIG_HOME", home + "/config");
    w.p.setProcessEnvironment(env);
    w.p.setProcessChannelMode(QProcess::ForwardedChannels);
    w.p.start(VORN_USAGE_BIN, {});
    if (!w.p.waitForStarted(10000)) return false;
    const auto info = session_.WaitForWindow(
        w.p.processId(), [](const vorn::test::WindowInfo& i) { return i.rect.width() >= 600; },
        kTimeoutMs);
    if (!info) return false;
    w.id = info->id;
    w.rect = info->rect;
    return true;
  }

  // The lower half of the window: the graph, whatever the rows above take.
  QRect GraphArea(const Window& w) const {
    return QRect(w.rect.left() + 80, w.rect.top() + w.rect.height() * 55 / 100,
                 w.rect.width() - 120, w.rect.height() * 40 / 100);
  }

  // A grab once two in a row are the same: the window has painted.
  QImage SteadyGrab(const QRect& r) const {
    QImage last = session_.Grab(r), now;
    WaitUntil(
        [&] {
          now = session_.Grab(r);
          const bool same = Difference(now, last) == 0;
          last = now;
          return same;
        },
        kTimeoutMs, 200);
    return now;
  }

  QString Home(const QString& name, bool rows) {
    const QString home = tmp_.path() + "/" + name;
    QDir().mkpath(home + "/state/vorn");
    chmod(qPrintable(home + "/state/vorn"), 0700);
    Prepare((home + "/state/vorn/usage.sqlite3").toStdString(), rows);
    return home;
  }

  void Key(const QString& key) { QVERIFY(session_.Keys({key})); }

 private slots:
  void initTestCase() {
    QString error;
    if (!session_.Start(&error, QSize(1280, 800))) QFAIL(qPrintable(error));
  }
  void cleanupTestCase() { session_.Stop(); }

  void rangesDrawTheirData() {
    const QString full = Home("full", true), empty = Home("empty", false);
    QList<QImage> with, without;
    for (const QString& home : {full, empty}) {
      Window w;
      QVERIFY2(Open(w, home), "the window did not map");
      QCOMPARE(session_.NetWmName(w.id), QString("VORN Usage"));
      // Focus, then the pointer away from the graph.
      QVERIFY(session_.Click(w.rect.topLeft() + QPoint(w.rect.width() / 2, 50)));
      QVERIFY(session_.MoveMouse(QPoint(5, 5)));
      for (const char* key : {"ctrl+1", "ctrl+2", "ctrl+3", "ctrl+4"}) {
        Key(key);
        (home == full ? with : without) << SteadyGrab(GraphArea(w));
      }
    }
    const QStringList names = {"10 minutes", "24 hours", "30 days", "12 months"};
    for (int i = 0; i < 4; ++i) {
      const qint64 d = Difference(with[i], without[i]);
      QVERIFY2(d > 2000, qPrintable(names[i] + ": " + QString::number(d) + " pixels differ"));
      if (i > 0)
        QVERIFY2(Difference(with[i], with[i - 1]) > 2000,
                 qPrintable(names[i] + " looks like the range before"));
    }
  }

  void pointerReadout() {
    Window w;
    QVERIFY(Open(w, Home("readout", true)));
    QVERIFY(session_.Click(w.rect.topLeft() + QPoint(w.rect.width() / 2, 50)));
    QVERIFY(session_.MoveMouse(QPoint(5, 5)));
    Key("ctrl+3");  // hours: the picture holds still while the clock moves on
    // The readout box sits at the top of the plot: the window below its rows.
    const QRect area(w.rect.left(), w.rect.top() + w.rect.height() * 35 / 100, w.rect.width(),
                     w.rect.height() * 60 / 100);
    const QImage before = SteadyGrab(area);
    // Over the graph, right of the middle.
    QVERIFY(session_.MoveMouse(GraphArea(w).center() + QPoint(GraphArea(w).width() / 4, 0)));
    QVERIFY2(WaitUntil([&] { return Difference(session_.Grab(area), before) > 1500; }, kTimeoutMs),
             "no readout under the pointer");
    // Away again: gone.
    QVERIFY(session_.MoveMouse(QPoint(5, 5)));
    QVERIFY(WaitUntil([&] { return Difference(session_.Grab(area), before) < 50; }, kTimeoutMs));
  }

  void startsTheRecorder() {
    Window w;
    const QString home = Home("recorder", true);
    const std::string folder = (home + "/state/vorn").toStdString();
    QVERIFY(Open(w, home));
    QVERIFY(!vorn::usage::RecorderRunning(folder));
    const QRect line(w.rect.left(), w.rect.top(), w.rect.width(), 40);
    const QImage before = SteadyGrab(line);
    QVERIFY(session_.Click(w.rect.topLeft() + QPoint(w.rect.width() / 2, w.rect.height() - 20)));
    Key("alt+s");  // "&Start the recorder"
    QVERIFY2(WaitUntil([&] { return vorn::usage::RecorderRunning(folder); }, kTimeoutMs),
             "no recorder took the lock");
    QVERIFY2(WaitUntil([&] { return Difference(session_.Grab(line), before) > 200; }, kTimeoutMs),
             "the line stayed");
    // The recorder the window started: its pid is in its lock file.
    QFile lock(QString::fromStdString(folder + "/recorder.lock"));
    QVERIFY(lock.open(QIODevice::ReadOnly));
    const qint64 pid = lock.readLine().trimmed().toLongLong();
    QVERIFY(pid > 1);
    kill(static_cast<pid_t>(pid), SIGTERM);
    QVERIFY(WaitUntil([&] { return !vorn::usage::RecorderRunning(folder); }, kTimeoutMs));
  }
};

VORN_XSESSION_TEST_MAIN(TestUsageWindowE2e)
#include "test_usage_window_e2e.moc"
