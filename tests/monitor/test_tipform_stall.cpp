// SPDX-License-Identifier: GPL-3.0-or-later
// A tick's reading that waits in the kernel for 3 s (another process holding
// the rtnl lock), stood in for by a table source whose fill stalls: the
// window keeps answering meanwhile (its context menu opens, the strip is
// dragged, Freeze and Reset work), and the late reading shows the
// per-second rate over the time it covered, not a burst. The same for
// Start's and Reset's readings, of the interface or the address table.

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
  std::atomic<bool> stallNext{false};         // the next interface table fill
  std::atomic<bool> stallNextAddress{false};  // the next address table fill
  std::atomic<bool> stalling{false};
  std::atomic<int> callsAtStall{0};  // interface table calls before the stalled one
  StallFixture() {
    g_monotonic = int64_t{1'000'000'000'000};
    SetReadingClockOverride(FakeNow);
    tables.onFill = [this] { Stall(stallNext); };
    tables.onAddressFill = [this] { Stall(stallNextAddress); };
  }
  void Stall(std::atomic<bool>& next) {
    if (!next.exchange(false)) return;
    callsAtStall = tables.ifCallCount;
    stalling = true;
    std::this_thread::sleep_for(kStall);
    g_monotonic += std::chrono::nanoseconds(kStall).count();
    stalling = false;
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
        fx.tables.addrRows.push_back(MakeAddrRow("10.0.0.3", 3));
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
      // The stalled fill took the address table after its rows (the address
      // added while it waited is there), and only the update reading
      // (size query and fill) followed it.
      QCOMPARE(f->Cell(colIP, 3), FormatIPv4Address(MakeAddrRow("10.0.0.3", 3).dwAddr));
      QCOMPARE(fx.tables.ifCallCount - fx.callsAtStall, 1 + 2);
    } else {
      QCOMPARE(Flags(f), kMonitoring);
      QCOMPARE(f->lbCurrentIn->text(), QString("100 "));
      QCOMPARE(f->lbPeakIn->text(), QString("100 "));
    }
    QVERIFY(fx.errors.messages.isEmpty());
  }

  // Start and Reset read the tables twice; the first reading stalls, in the
  // interface table or in the address table read with it. The command
  // returns while it waits and the window answers meanwhile; the command's
  // effects that come before its readings are already there, those after
  // them wait. Commands given while it waits return as well: the stalled
  // reading serves them too, no further reading is taken, and when it ends
  // the figures are those the commands show after quick readings.
  void commandAnswersDuringAStalledRead_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("stalled");  // "rows" or "addresses"
    QTest::addColumn<QString>("flagsDuring");
    QTest::addColumn<QStringList>("meanwhile");
    QTest::addColumn<QString>("flagsAfter");
    const QString starting = "00110";
    QTest::newRow("Start after Freeze")
        << "start" << "rows" << starting << QStringList{} << kMonitoring;
    QTest::newRow("Reset while monitoring")
        << "reset" << "rows" << kMonitoring << QStringList{} << kMonitoring;
    QTest::newRow("Start, the address read stalled")
        << "start" << "addresses" << starting << QStringList{} << kMonitoring;
    QTest::newRow("Reset, the address read stalled")
        << "reset" << "addresses" << kMonitoring << QStringList{} << kMonitoring;
    QTest::newRow("Start, Freeze while it waits")
        << "start" << "rows" << starting << QStringList{"freeze"} << kFrozen;
    QTest::newRow("Start, Freeze while its address read waits")
        << "start" << "addresses" << starting << QStringList{"freeze"} << kFrozen;
    QTest::newRow("Start, Freeze and Start again while it waits")
        << "start" << "rows" << starting << QStringList{"freeze", "start"} << kMonitoring;
    QTest::newRow("Start, Reset while it waits")
        << "start" << "rows" << starting << QStringList{"reset"} << kMonitoring;
    QTest::newRow("Reset, Reset again while it waits")
        << "reset" << "rows" << kMonitoring << QStringList{"reset"} << kMonitoring;
    QTest::newRow("Reset, Reset again while its address read waits")
        << "reset" << "addresses" << kMonitoring << QStringList{"reset"} << kMonitoring;
    QTest::newRow("Reset, Freeze while it waits")
        << "reset" << "rows" << kMonitoring << QStringList{"freeze"} << kFrozen;
  }
  void commandAnswersDuringAStalledRead() {
    QFETCH(QString, command);
    QFETCH(QString, stalled);
    QFETCH(QString, flagsDuring);
    QFETCH(QStringList, meanwhile);
    QFETCH(QString, flagsAfter);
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
    // and show none of; an address the command's address read brings.
    fx.Traffic(1, 25000, 0);
    fx.tables.addrRows[1] = MakeAddrRow("10.0.0.9", 2);
    g_monotonic += 1'000'000'000;

    const int before = fx.tables.ifCallCount;
    (stalled == "rows" ? fx.stallNext : fx.stallNextAddress) = true;
    const auto give = [f](const QString& step) {
      if (step == "start")
        f->Start1->trigger();
      else if (step == "reset")
        f->Reset1->trigger();
      else if (step == "freeze")
        f->Freeze1->trigger();
    };
    give(command);
    QTRY_VERIFY2_WITH_TIMEOUT(fx.stalling, "the command waited for the stalled reading", 5000);
    QCOMPARE(Flags(f), flagsDuring);
    QCOMPARE(f->lbPeakIn->text(), QString("100 "));
    f->PopupMenu1->popup(f->mapToGlobal(QPoint(20, 20)));
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::activePopupWidget(), f->PopupMenu1, 2000);
    f->PopupMenu1->close();
    for (const QString& step : meanwhile) {
      give(step);
      QVERIFY2(fx.stalling, qPrintable(step + " waited for the stalled reading"));
      QVERIFY(f->ReadingInFlight());
    }
    QVERIFY2(fx.stalling, "the stall ended before the window answered");

    QTRY_VERIFY_WITH_TIMEOUT(!fx.stalling && !f->ReadingInFlight(), 10000);
    QCOMPARE(Flags(f), flagsAfter);
    // Size query and fill per reading: the initialisation and the update.
    QCOMPARE((fx.tables.ifCallCount - before) / 2, 2);
    QCOMPARE(f->lbCurrentIn->text(), QString("0 "));
    QCOMPARE(f->lbPeakIn->text(), QString("0 "));
    QCOMPARE(f->lbAvgIn->text(), QString(kNoAverage));
    QCOMPARE(f->Cell(colIP, 2), FormatIPv4Address(MakeAddrRow("10.0.0.9", 2).dwAddr));
    QVERIFY(fx.errors.messages.isEmpty());
  }
};

QTEST_MAIN(TestTIPFormStall)
#include "test_tipform_stall.moc"
