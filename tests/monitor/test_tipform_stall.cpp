// SPDX-License-Identifier: GPL-3.0-or-later
// A tick's reading that waits in the kernel for 3 s (another process holding
// the rtnl lock), stood in for by a table source whose fill stalls: the
// window keeps answering meanwhile (its context menu opens, the strip is
// dragged, Freeze and Reset work), and the late reading shows the
// per-second rate over the time it covered, not a burst.

#include <QtTest>
#include <atomic>
#include <chrono>
#include <thread>

#include "test_tipform_fixture.h"

using namespace vorn;
using namespace vorn::test;

namespace {

constexpr auto kStall = std::chrono::seconds(3);

// The readings' clock: the stalled fill moves it on by the stall, the test
// by the seconds between ticks.
std::atomic<int64_t> g_monotonic{0};
TReadingTime FakeNow() {
  const int64_t t = g_monotonic.load();
  return {t, t};
}

struct StallFixture : FormFixture {
  std::atomic<bool> stallNext{false};
  std::atomic<bool> stalling{false};
  StallFixture() {
    g_monotonic = int64_t{1'000'000'000'000};
    SetReadingClockOverride(FakeNow);
    tables.onFill = [this] {
      if (!stallNext.exchange(false)) return;
      stalling = true;
      std::this_thread::sleep_for(kStall);
      g_monotonic += std::chrono::nanoseconds(kStall).count();
      stalling = false;
    };
  }
  // The window (and its reading thread) goes first: a reading under way
  // still uses this fixture's members.
  ~StallFixture() {
    delete form.data();
    SetReadingClockOverride(nullptr);
  }
};

}  // namespace

class TestTIPFormStall : public QObject {
  Q_OBJECT

 private slots:
  void init() { InitApp(); }

  // The timer's own tick, stalled; what the window is asked for meanwhile
  // is done while the reading still waits.
  void windowAnswersDuringAStalledRead_data() {
    QTest::addColumn<QString>("meanwhile");
    QTest::newRow("context menu and drag") << "menu,drag";
    QTest::newRow("Freeze: the late reading is dropped") << "freeze";
    QTest::newRow("Reset: the stalled reading is its first") << "reset";
  }
  void windowAnswersDuringAStalledRead() {
    QFETCH(QString, meanwhile);
    StallFixture fx;
    fx.WriteIni("[General]\nNIC=2\n[Placement]\nLeft=200\nTop=150\n");
    TIPForm* f = fx.Create();
    QVERIFY(f);
    QCOMPARE(Flags(f), kMonitoring);
    // 100 kbps in over the stalled tick's second and the 3 s of the stall.
    g_monotonic += 1'000'000'000;
    fx.Traffic(1, 4 * 12500, 0);
    fx.stallNext = true;
    QTRY_VERIFY_WITH_TIMEOUT(fx.stalling, 5000);

    for (const QString& step : meanwhile.split(',')) {
      if (step == "menu") {
        f->PopupMenu1->popup(f->mapToGlobal(QPoint(20, 20)));
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activePopupWidget(), f->PopupMenu1, 2000);
        f->PopupMenu1->close();
      } else if (step == "drag") {
        QWindow* win = f->windowHandle();
        const QPoint start = f->Image1->mapToGlobal(QPoint(8, 8));
        const auto local = [f, start](QPoint d) { return f->mapFromGlobal(start + d); };
        QTest::mousePress(win, Qt::LeftButton, {}, local({0, 0}));
        QTest::mouseMove(win, local({15, 10}));
        QTest::mouseMove(win, local({30, 20}));
        QTest::mouseRelease(win, Qt::LeftButton, {}, local({30, 20}));
        QCOMPARE(QPoint(f->Left(), f->Top()), QPoint(230, 170));
      } else if (step == "freeze") {
        f->Freeze1->trigger();
        QCOMPARE(Flags(f), kFrozen);
      } else if (step == "reset") {
        // Reset does not wait for the stalled reading: that reading starts
        // its statistics, and the ticks go on after it.
        f->Reset1->trigger();
      }
      QVERIFY2(fx.stalling, "the stall ended before the window answered");
    }

    QTRY_VERIFY_WITH_TIMEOUT(!fx.stalling && !f->ReadingInFlight(), 10000);
    if (meanwhile == "freeze") {
      // Frozen: the figures stay those of before the stall, no tick comes.
      QTest::qWait(100);
      QCOMPARE(Flags(f), kFrozen);
      QCOMPARE(f->lbCurrentIn->text(), QString("0 "));
    } else if (meanwhile == "reset") {
      QCOMPARE(Flags(f), kMonitoring);
      QCOMPARE(f->lbCurrentIn->text(), QString("0 "));
      QCOMPARE(f->lbPeakIn->text(), QString("0 "));
    } else {
      QCOMPARE(Flags(f), kMonitoring);
      QCOMPARE(f->lbCurrentIn->text(), QString("100 "));
      QCOMPARE(f->lbPeakIn->text(), QString("100 "));
    }
    QVERIFY(fx.errors.messages.isEmpty());
  }

  // Start and Reset read the tables twice; the first reading stalls. The
  // window answers meanwhile, the command's effects that come before its
  // readings are already there, those after them wait, and when the reading
  // ends the figures are those the command shows after quick readings.
  void commandAnswersDuringAStalledRead_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("flagsDuring");
    QTest::newRow("Start after Freeze") << "start"
                                        << "00110";
    QTest::newRow("Reset while monitoring") << "reset" << kMonitoring;
  }
  void commandAnswersDuringAStalledRead() {
    QFETCH(QString, command);
    QFETCH(QString, flagsDuring);
    StallFixture fx;
    fx.WriteIni("[General]\nNIC=2\n[Placement]\nLeft=200\nTop=150\n");
    TIPForm* f = fx.Create();
    QVERIFY(f);
    // Figures that the command must clear: 100 kbps in over one second.
    g_monotonic += 1'000'000'000;
    fx.Traffic(1, 12500, 0);
    Tick(f);
    QCOMPARE(f->lbPeakIn->text(), QString("100 "));
    if (command == "start") {
      f->Freeze1->trigger();
      QCOMPARE(Flags(f), kFrozen);
    }
    // Traffic since the last reading that the command's readings take in
    // and show none of.
    fx.Traffic(1, 25000, 0);
    g_monotonic += 1'000'000'000;

    fx.stallNext = true;
    if (command == "start")
      f->Start1->trigger();
    else
      f->Reset1->trigger();
    QTRY_VERIFY2_WITH_TIMEOUT(fx.stalling, "the command waited for the stalled reading", 5000);
    QCOMPARE(Flags(f), flagsDuring);
    QCOMPARE(f->lbPeakIn->text(), QString("100 "));
    f->PopupMenu1->popup(f->mapToGlobal(QPoint(20, 20)));
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::activePopupWidget(), f->PopupMenu1, 2000);
    f->PopupMenu1->close();
    QVERIFY2(fx.stalling, "the stall ended before the window answered");

    QTRY_VERIFY_WITH_TIMEOUT(!fx.stalling && !f->ReadingInFlight(), 10000);
    QCOMPARE(Flags(f), kMonitoring);
    QCOMPARE(f->lbCurrentIn->text(), QString("0 "));
    QCOMPARE(f->lbPeakIn->text(), QString("0 "));
    QCOMPARE(f->lbAvgIn->text(), QString(kNoAverage));
    QVERIFY(fx.errors.messages.isEmpty());
  }
};

QTEST_MAIN(TestTIPFormStall)
#include "test_tipform_stall.moc"
