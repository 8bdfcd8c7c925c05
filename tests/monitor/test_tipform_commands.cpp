// SPDX-License-Identifier: GPL-3.0-or-later
// The monitoring cycle and its commands as the main window runs them:
// ticks, Start, Freeze, Reset and Select NIC through buttons and menu items.
// Start and Reset return at once and finish when their readings arrive from
// the reading thread: the checks after them wait for that (Settle).

#include <QLineEdit>

#include "monitor/test_tipform_fixture.h"

using namespace vorn;
using namespace vorn::test;

class TestTIPFormCommands : public QObject {
  Q_OBJECT

  static void Run(TIPForm* f, const QString& step) {
    if (step == "btnStart")
      QTest::mouseClick(f->btnStart, Qt::LeftButton);
    else if (step == "btnStop")
      QTest::mouseClick(f->btnStop, Qt::LeftButton);
    else if (step == "btnReset")
      QTest::mouseClick(f->btnReset, Qt::LeftButton);
    else if (step == "Start1")
      f->Start1->trigger();
    else if (step == "Freeze1")
      f->Freeze1->trigger();
    else if (step == "Reset1")
      f->Reset1->trigger();
    else if (step == "tick")
      Tick(f);
    else
      QFAIL(qPrintable("unknown step " + step));
    QVERIFY(Settle(f));
  }

 private slots:
  void initTestCase() { InitApp(); }

  // From the monitoring state after start-up, a row of commands and the
  // flags and table readings they leave. A disabled button or menu item
  // does nothing when clicked.
  void commandStates_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("flags");
    QTest::addColumn<int>("readings");
    QTest::addColumn<bool>("sameTimer");  // the running countdown was not restarted
    QTest::newRow("Freeze button") << QStringList{"btnStop"} << kFrozen << 0 << false;
    QTest::newRow("Freeze menu item") << QStringList{"Freeze1"} << kFrozen << 0 << false;
    QTest::newRow("Freeze, Start button")
        << QStringList{"btnStop", "btnStart"} << kMonitoring << 2 << false;
    QTest::newRow("Freeze, Start menu item")
        << QStringList{"Freeze1", "Start1"} << kMonitoring << 2 << false;
    QTest::newRow("Start while monitoring: disabled")
        << QStringList{"btnStart", "Start1"} << kMonitoring << 0 << true;
    QTest::newRow("Freeze twice") << QStringList{"btnStop", "Freeze1", "btnStop"} << kFrozen << 0
                                  << false;
    QTest::newRow("Reset while monitoring") << QStringList{"btnReset"} << kMonitoring << 2 << true;
    QTest::newRow("Reset menu item while monitoring")
        << QStringList{"Reset1"} << kMonitoring << 2 << true;
    QTest::newRow("Reset while frozen")
        << QStringList{"Freeze1", "btnReset"} << kFrozen << 2 << false;
    QTest::newRow("tick") << QStringList{"tick"} << kMonitoring << 1 << false;
    QTest::newRow("Reset, tick, Freeze, Reset")
        << QStringList{"Reset1", "tick", "btnStop", "Reset1"} << kFrozen << 5 << false;
  }
  void commandStates() {
    QFETCH(QStringList, steps);
    QFETCH(QString, flags);
    QFETCH(int, readings);
    QFETCH(bool, sameTimer);
    FormFixture fx;
    TIPForm* f = fx.Create();
    QVERIFY(f);
    const int before = fx.tables.ifCallCount;
    const int timerId = f->Timer1->timerId();
    for (const QString& s : steps) Run(f, s);
    QCOMPARE(Flags(f), flags);
    QCOMPARE((fx.tables.ifCallCount - before) / 2, readings);  // size query plus fill per reading
    if (sameTimer) QCOMPARE(f->Timer1->timerId(), timerId);
    QCOMPARE(f->btnReset->isEnabled(), true);
    QCOMPARE(f->Reset1->isEnabled(), true);
    QCOMPARE(f->btnSelectNIC->isEnabled(), true);
    QVERIFY(fx.errors.messages.isEmpty());
  }

  // Ticks from the running timer: one a second, each re-armed after its work.
  void timerTicks() {
    FormFixture fx;
    TIPForm* f = fx.Create();
    QVERIFY(f);
    const int before = fx.tables.ifCallCount;
    // The reading runs on the reading thread; the tick ends when it arrives.
    QTRY_VERIFY_WITH_TIMEOUT(fx.tables.ifCallCount > before && !f->ReadingInFlight(), 3000);
    QCOMPARE(fx.tables.ifCallCount - before, 2);
    QVERIFY(f->Timer1->isActive());
    QVERIFY(f->Timer1->remainingTime() > 900);
  }

  // The timer is re-armed for what is left of the second since the tick's
  // reading began, so readings stay one second apart however long the pass;
  // a pass of a second or more re-arms for the full second, never less.
  // Start counts from its second reading, the one its pass shows.
  void timerArmedForTheRestOfTheSecond_data() {
    QTest::addColumn<int>("readingMs");  // how long each reading takes
    QTest::addColumn<int>("afterStart");
    QTest::addColumn<int>("afterTick");
    QTest::newRow("instant") << 0 << 1000 << 1000;
    QTest::newRow("4 ms") << 4 << 996 << 996;
    QTest::newRow("300 ms") << 300 << 700 << 700;
    QTest::newRow("a whole second") << 1000 << 1000 << 1000;
    QTest::newRow("later than a second") << 1700 << 1000 << 1000;
  }
  void timerArmedForTheRestOfTheSecond() {
    QFETCH(int, readingMs);
    QFETCH(int, afterStart);
    QFETCH(int, afterTick);
    static std::chrono::nanoseconds now{0};
    now = std::chrono::hours(1);
    FormFixture fx;
    fx.tickClock = [] { return now; };
    fx.tables.onFill = [&] { now += std::chrono::milliseconds(readingMs); };
    TIPForm* f = fx.Create(false);
    QVERIFY(f);
    QCOMPARE(Flags(f), kMonitoring);
    QCOMPARE(f->Timer1->interval(), afterStart);
    Tick(f);
    QCOMPARE(f->Timer1->interval(), afterTick);
    QVERIFY(f->Timer1->isActive());
    // Time spent outside the pass (a late tick) does not shorten the next.
    now += std::chrono::milliseconds(2500);
    Tick(f);
    QCOMPARE(f->Timer1->interval(), afterTick);
    QVERIFY(fx.errors.messages.isEmpty());
  }

  // The figures: a tick shows the chosen adapter's second of traffic;
  // Freeze keeps them; Start begins again from zero.
  void figuresThroughTheCycle() {
    FormFixture fx;
    fx.WriteIni("[General]\nNIC=2\n");
    TIPForm* f = fx.Create();
    QVERIFY(f);
    fx.Traffic(1, 12500, 25000);
    Tick(f);
    QCOMPARE(f->Cell(3, 2), std::string("100"));
    QCOMPARE(f->lbCurrentIn->text(), QString("100 "));
    QCOMPARE(f->lbPeakOut->text(), QString("200 "));
    QCOMPARE(f->lbAvgIn->text(), QString("100 "));
    QCOMPARE(f->Gauge1->MaxValue(), 100);
    QCOMPARE(f->Gauge1->Progress(), 100);
    fx.Traffic(1, 6250, 0);
    Tick(f);
    QCOMPARE(f->lbCurrentIn->text(), QString("50 "));
    QCOMPARE(f->lbPeakIn->text(), QString("100 "));
    QCOMPARE(f->Gauge1->Progress(), 50);
    QCOMPARE(f->Gauge1->PercentDone(), 50);
    QCOMPARE(f->lbAvgOut->text(), QString("200 "));  // the idle second does not count
    // Frozen: nothing is read, the display stays.
    f->btnStopClick();
    fx.Traffic(1, 100000, 0);
    const int reads = fx.tables.ifCallCount;
    QTest::qWait(1300);
    QCOMPARE(fx.tables.ifCallCount, reads);
    QCOMPARE(f->lbCurrentIn->text(), QString("50 "));
    // Start: fresh records, the second reading at once shows no traffic.
    f->Start1->trigger();
    QVERIFY(Settle(f));
    QCOMPARE(f->lbCurrentIn->text(), QString("0 "));
    QCOMPARE(f->lbPeakIn->text(), QString("0 "));
    QCOMPARE(f->lbAvgIn->text(), QString(kNoAverage));
    QCOMPARE(f->Gauge1->MaxValue(), 0);
    QCOMPARE(f->Cell(4, 2), std::string("0"));
  }

  // A tick whose pass fails: reported, no further ticks, the flags stay on
  // Monitoring; Start is then impossible until Freeze.
  void failingTick() {
    FormFixture fx;
    TIPForm* f = fx.Create();
    QVERIFY(f);
    fx.tables.fail = true;
    Tick(f);
    QCOMPARE(fx.errors.messages, QStringList{"Range check error."});
    QCOMPARE(Flags(f), QString("00110"));
    fx.tables.fail = false;
    f->Start1->trigger();
    QTest::mouseClick(f->btnStart, Qt::LeftButton);
    QVERIFY(Settle(f));
    QVERIFY(!f->Timer1->isActive());
    f->Freeze1->trigger();
    f->Start1->trigger();
    QVERIFY(Settle(f));
    QCOMPARE(Flags(f), kMonitoring);
    QCOMPARE(fx.errors.messages.size(), 1);
  }

  // The same for Start whose restart fails: the flags show Monitoring, the
  // timer stays off.
  void failingStart() {
    FormFixture fx;
    TIPForm* f = fx.Create();
    QVERIFY(f);
    f->btnStopClick();
    fx.tables.fail = true;
    f->Start1->trigger();
    QVERIFY(Settle(f));
    QCOMPARE(fx.errors.messages, QStringList{"Range check error."});
    QCOMPARE(Flags(f), QString("00110"));
  }

  // Select NIC takes the grid's current row and writes it at once.
  void selectNic_data() {
    QTest::addColumn<int>("clickRow");  // grid row clicked first; 0 for none
    QTest::addColumn<int>("stored");
    QTest::newRow("first interface") << 1 << 1;
    QTest::newRow("third interface") << 3 << 3;
    QTest::newRow("header row current: stores 0") << 0 << 0;
  }
  void selectNic() {
    QFETCH(int, clickRow);
    QFETCH(int, stored);
    FormFixture fx;
    TIPForm* f = fx.Create();
    QVERIFY(f);
    f->AdapterView1Click();
    if (clickRow > 0) {
      const QRect cell = f->sgMIB->visualRect(f->sgMIB->Model()->index(clickRow - 1, 1));
      QTest::mouseClick(f->sgMIB->viewport(), Qt::LeftButton, {}, cell.center());
    }
    QCOMPARE(f->sgMIB->Row(), clickRow);
    QTest::mouseClick(f->btnSelectNIC, Qt::LeftButton);
    QCOMPARE(SelectedNIC, stored);
    QCOMPARE(fx.Ini("General", "NIC"), std::to_string(stored));
    QVERIFY(fx.errors.messages.isEmpty());
  }

  void selectNicByKeyboard() {
    FormFixture fx;
    fx.WriteIni("[General]\nNIC=1\n");
    TIPForm* f = fx.Create();
    QVERIFY(f);
    f->AdapterView1Click();
    f->sgMIB->setFocus();
    QTest::keyClick(f->sgMIB, Qt::Key_Down);
    QTest::keyClick(f->sgMIB, Qt::Key_Down);
    QTest::keyClick(f->sgMIB, Qt::Key_Down);  // stays on the last row
    QCOMPARE(f->sgMIB->Row(), 3);
    QTest::keyClick(f->sgMIB, Qt::Key_Up);
    f->btnSelectNICClick();
    QCOMPARE(SelectedNIC, 2);
  }

  // Frozen: the setting changes at once, the display at the next pass.
  void selectNicWhileFrozen() {
    FormFixture fx;
    fx.WriteIni("[General]\nNIC=2\n");
    TIPForm* f = fx.Create();
    QVERIFY(f);
    fx.Traffic(1, 12500, 0);
    Tick(f);
    f->btnStopClick();
    f->sgMIB->SetRow(3);
    f->btnSelectNICClick();
    QCOMPARE(fx.Ini("General", "NIC"), std::string("3"));
    QCOMPARE(f->lbCurrentIn->text(), QString("100 "));
    f->Reset1->trigger();
    QVERIFY(Settle(f));
    QCOMPARE(f->lbCurrentIn->text(), QString("0 "));
    QCOMPARE(Flags(f), kFrozen);
  }

  void selectNicRefusedWrite() {
    FormFixture fx;
    fx.WriteIni("[General]\nNIC=1\n");
    TIPForm* f = fx.Create();
    QVERIFY(f);
    fx.RefuseWrites();
    f->sgMIB->SetRow(2);
    QTest::mouseClick(f->btnSelectNIC, Qt::LeftButton);
    QCOMPARE(fx.errors.messages, QStringList{fx.Refused()});
    QCOMPARE(SelectedNIC, 2);
    QCOMPARE(fx.Ini("General", "NIC"), std::string("1"));
    QCOMPARE(Flags(f), kMonitoring);
  }

  // The grid as a control: whole rows, no editing, fixed row height.
  void gridBehaviour() {
    FormFixture fx;
    TIPForm* f = fx.Create();
    QVERIFY(f);
    f->AdapterView1Click();
    TStringGrid* g = f->sgMIB;
    QTest::mouseDClick(g->viewport(), Qt::LeftButton, {},
                       g->visualRect(g->Model()->index(1, 0)).center());
    QCOMPARE(g->Row(), 2);
    QCOMPARE(g->selectionModel()->selectedIndexes().size(), 9);
    QVERIFY(!g->isPersistentEditorOpen(g->currentIndex()));
    QVERIFY(g->indexWidget(g->currentIndex()) == nullptr);
    QVERIFY(g->findChildren<QLineEdit*>().isEmpty());  // no editor opened
    QCOMPARE(g->rowHeight(0), 18);
    QCOMPARE(g->ColWidth(0), 127);
    QCOMPARE(g->ColWidth(8), 63);
    QVERIFY_THROWS_EXCEPTION(EVornError, g->SetRow(4));
    QCOMPARE(g->Row(), 2);
    // More interfaces at the next restart: more rows; the current one stays.
    fx.tables.ifRows.push_back(MakeIfRow(9, "veth9", 0, 0));
    f->btnResetClick();
    QVERIFY(Settle(f));
    QCOMPARE(g->RowCount(), 5);
    QCOMPARE(g->Row(), 2);
    QCOMPARE(f->Cell(2, 4), std::string(kAddressNotFound));
  }
};

QTEST_MAIN(TestTIPFormCommands)
#include "test_tipform_commands.moc"
