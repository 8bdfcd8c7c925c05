// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up and closing of the main window: the settings read and written,
// in their order, and what happens when a step fails.

#include "monitor/test_tipform_fixture.h"

using namespace vorn;
using namespace vorn::test;

class TestTIPFormLifecycle : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { InitApp(); }

  void startupWithoutSettingsFile() {
    FormFixture fx;
    // A clock that stands still: the timer is armed for the rest of the
    // second since the reading (test_tipform_commands), and on a loaded
    // machine the start-up itself may take a millisecond of it.
    fx.tickClock = [] { return std::chrono::nanoseconds(std::chrono::hours(1)); };
    TIPForm* f = fx.Create();
    QVERIFY(f);
    QCOMPARE(IPForm, f);
    QCOMPARE(f->windowTitle(), QString(" VORN  1.3"));
    // Compact, on top, no adapter, monitoring.
    QVERIFY(!f->TitleBarShown());
    QCOMPARE(QSize(f->Width(), f->Height()), QSize(412, 46));
    QVERIFY(f->NormalView1->isChecked());
    QVERIFY(!f->AdapterView1->isChecked());
    QVERIFY(f->StaysOnTop());
    QVERIFY(f->cbOnTop->isChecked());
    QVERIFY(f->StayonTop1->isChecked());
    QVERIFY(StayOnTopSetting);
    QCOMPARE(SelectedNIC, 0);
    QCOMPARE(f->sgMIB->Row(), 0);
    QVERIFY(f->sgMIB->selectionModel()->selectedIndexes().isEmpty());
    QCOMPARE(Flags(f), kMonitoring);
    QCOMPARE(f->Timer1->interval(), 1000);
    QCOMPARE(f->Timer1->timerType(), Qt::PreciseTimer);
    // A first reading, then Start's two.
    QCOMPARE(fx.tables.ifCallCount / 2, 3);
    // The grid: header row and one row per interface, figures filled by Start.
    QCOMPARE(f->RowCount(), 4);
    const char* headers[] = {"Adapter",  "MAC-address",  "IP-Address",
                             "kbps in",  "Peak in/sec",  "Avg. in/sec",
                             "kbps out", "Peak out/sec", "Avg. out/sec"};
    for (int c = 0; c < 9; ++c)
      QCOMPARE(f->sgMIB->Model()->headerData(c, Qt::Horizontal).toString(), QString(headers[c]));
    QCOMPARE(f->Cell(0, 2), std::string("eth0"));
    QCOMPARE(f->Cell(2, 2), std::string(" 10.  0.  0.  2"));
    QCOMPARE(f->Cell(3, 2), std::string("0"));
    QCOMPARE(f->Cell(5, 2), std::string(kNoAverage));
    QCOMPARE(f->sgMIB->Model()->data(f->sgMIB->Model()->index(1, 0), Qt::DisplayRole).toString(),
             QString("eth0"));
    // No adapter chosen: the compact display keeps its layout values.
    QCOMPARE(f->lbCurrentIn->text(), QString("0 "));
    QCOMPARE(f->lbAvgOut->text(), QString("0 "));
    QCOMPARE(f->Gauge1->Progress(), 0);
    // Nothing was written.
    QVERIFY(!fx.IniExists());
    QVERIFY(fx.errors.messages.isEmpty());
  }

  // What the settings file holds at start and what start-up makes of it.
  void startupWithSettings_data() {
    QTest::addColumn<QString>("ini");
    QTest::addColumn<bool>("onTop");
    QTest::addColumn<int>("row");
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<QString>("stayOnTopAfter");  // the key's text once start-up is done
    QTest::newRow("on, second adapter, placed")
        << "[General]\nStayOnTop=1\nNIC=2\n[Placement]\nLeft=300\nTop=20\nRight=712\nBottom=66\n"
        << true << 2 << QPoint(300, 20) << "1";
    QTest::newRow("off: written back once as 0")
        << "[General]\nStayOnTop=000\nNIC=1\n[Placement]\nLeft=40\nTop=50\n"
        << false << 1 << QPoint(40, 50) << "0";
    QTest::newRow("NIC 0: header row current")
        << "[General]\nNIC=0\n[Placement]\nLeft=0\nTop=600\nRight=523\nBottom=900\n"
        << true << 0 << QPoint(0, 600) << "<missing>";
    QTest::newRow("hex NIC") << "[General]\nNIC=0x3\n[Placement]\nLeft=-3\nTop=7\n"
                             << true << 3 << QPoint(-3, 7) << "<missing>";
    // A null pos: stored off every screen, it opens with the drag arrow
    // whole on the screen.
    QTest::newRow("beyond X's coordinates: brought back")
        << "[Placement]\nLeft=2147483500\nTop=-99999\n"
        << true << 0 << QPoint() << "<missing>";
  }
  void startupWithSettings() {
    QFETCH(QString, ini);
    QFETCH(bool, onTop);
    QFETCH(int, row);
    QFETCH(QPoint, pos);
    QFETCH(QString, stayOnTopAfter);
    FormFixture fx;
    fx.WriteIni(ini.toStdString());
    TIPForm* f = fx.Create();
    QVERIFY(f);
    QVERIFY(fx.errors.messages.isEmpty());
    QCOMPARE(f->cbOnTop->isChecked(), onTop);
    QCOMPARE(f->StayonTop1->isChecked(), onTop);
    QCOMPARE(f->StaysOnTop(), onTop);
    QCOMPARE(StayOnTopSetting, onTop);
    QCOMPARE(QString::fromStdString(fx.Ini("General", "StayOnTop")), stayOnTopAfter);
    QCOMPARE(SelectedNIC, row);
    QCOMPARE(f->sgMIB->Row(), row);
    QCOMPARE(f->sgMIB->selectionModel()->selectedRows().size(), row == 0 ? 0 : 1);
    // The stored position lasts; the size is the compact view's.
    if (pos.isNull()) {
      const QRect arrow(f->Image1->mapToGlobal(QPoint(0, 0)), f->Image1->size());
      QVERIFY2(f->screen()->geometry().contains(arrow),
               qPrintable(QString("arrow at %1,%2").arg(arrow.x()).arg(arrow.y())));
    } else {
      QCOMPARE(QPoint(f->Left(), f->Top()), pos);
    }
    QCOMPARE(QSize(f->Width(), f->Height()), QSize(412, 46));
    QVERIFY(!f->TitleBarShown());
    QCOMPARE(Flags(f), kMonitoring);
    // The chosen adapter's labels were written by Start ("  --  " while idle).
    QCOMPARE(f->lbAvgIn->text(), row == 0 ? QString("0 ") : QString(kNoAverage));
    // Start-up wrote nothing but that one key.
    QVERIFY(!QString::fromStdString(fx.IniText()).contains("Form State"));
  }

  // Failures the start-up reports; it still ends compact and monitoring.
  void startupFailures_data() {
    QTest::addColumn<QString>("ini");
    QTest::addColumn<bool>("refuse");
    QTest::addColumn<QString>("message");  // "refused" stands for the settings file's message
    QTest::addColumn<bool>("onTop");
    QTest::newRow("refused write of the off choice") << "[General]\nStayOnTop=0\nNIC=2\n"
                                                     << true << "refused" << false;
    QTest::newRow("NIC past the last row") << "[General]\nNIC=4\n"
                                           << false << "Grid index out of range." << true;
    QTest::newRow("negative NIC") << "[General]\nNIC=-1\n"
                                  << false << "Grid index out of range." << true;
    QTest::newRow("bottom minus top overflows")
        << "[Placement]\nTop=-2147483000\nBottom=2147483000\n"
        << false << "Integer overflow." << true;
    QTest::newRow("right minus left overflows")
        << "[Placement]\nLeft=-2147483000\nTop=10\nRight=2147483000\n"
        << false << "Integer overflow." << true;
  }
  void startupFailures() {
    QFETCH(QString, ini);
    QFETCH(bool, refuse);
    QFETCH(QString, message);
    QFETCH(bool, onTop);
    FormFixture fx;
    fx.WriteIni(ini.toStdString());
    if (refuse) fx.RefuseWrites();
    TIPForm* f = fx.Create();
    QVERIFY(f);
    QCOMPARE(fx.errors.messages, QStringList{message == "refused" ? fx.Refused() : message});
    QCOMPARE(f->StaysOnTop(), onTop);
    QCOMPARE(f->cbOnTop->isChecked(), onTop);
    QVERIFY(!f->TitleBarShown());
    QCOMPARE(QSize(f->Width(), f->Height()), QSize(412, 46));
    QVERIFY(f->NormalView1->isChecked());
    QCOMPARE(Flags(f), kMonitoring);
    if (message.startsWith("Grid")) {
      // The stored value is kept and feeds no adapter.
      QCOMPARE(SelectedNIC, ini.contains("-1") ? -1 : 4);
      QCOMPARE(f->sgMIB->Row(), 0);
      QCOMPARE(f->lbCurrentIn->text(), QString("0 "));
    }
  }

  // Every way of closing: the writes in their order (a fresh file lists
  // sections and keys in the order of their first writes) and the end.
  void closing_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("file");
    const QString general = "[General]\nNIC=2\nStayOnTop=1\n";
    const QString placement =
        "[Placement]\nLeft=300\nTop=20\nRight=712\nBottom=66\nForm State=Normal\nApplication "
        "State=Normal\n";
    QTest::newRow("Exit button: General first, then the close") << "button" << general + placement;
    QTest::newRow("Exit menu item") << "menu" << placement + general;
    QTest::newRow("window close command") << "close" << placement + general;
  }
  void closing() {
    QFETCH(QString, how);
    QFETCH(QString, file);
    FormFixture fx;
    TIPForm* f = fx.Create();
    QVERIFY(f);
    f->SetLeft(300);
    f->SetTop(20);
    SelectedNIC = 2;
    QSignalSpy closed(f, &TIPForm::Closed);
    if (how == "button") {
      f->AdapterView1Click();  // the button is only reachable in the full view
      f->NormalView1Click();
      QTest::mouseClick(f->btnExit, Qt::LeftButton);  // lies outside the strip but still clicks
    } else if (how == "menu") {
      f->Exit1->trigger();
    } else {
      QVERIFY(f->close());
    }
    QCOMPARE(closed.count(), 1);
    QCOMPARE(QString::fromStdString(fx.IniText()), file);
    QVERIFY(fx.errors.messages.isEmpty());
    QVERIFY(!f->Timer1->isActive());
    // No tick runs after the closing steps, and the window goes away.
    Tick(f);
    QVERIFY(!f->Timer1->isActive());
    QVERIFY(fx.ClosedAndKept());
  }

  // Where the window system does not tell the window's position (Wayland),
  // Exit keeps the stored position instead of writing one it never learnt.
  void closingWherePositionsAreNotReported_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("placement");  // Left Top Right Bottom, Form State, Application State
    const QString none = "<missing>";
    QTest::newRow("stored position kept")
        << "[Placement]\nLeft=300\nTop=200\nRight=712\nBottom=246\n"
        << "300 200 712 246 Normal Normal";
    QTest::newRow("left in the full view: the strip's size")
        << "[Placement]\nLeft=-40\nTop=600\nRight=483\nBottom=900\nForm State=Normal\n"
        << "-40 600 372 646 Normal Normal";
    QTest::newRow("none stored: none written") << ""
                                               << "<missing> <missing> <missing> <missing> "
                                                  "<missing> Normal";
    QTest::newRow("stored at the origin") << "[Placement]\nLeft=0\nTop=0\nRight=412\nBottom=46\n"
                                          << "0 0 412 46 <missing> Normal";
  }
  void closingWherePositionsAreNotReported() {
    QFETCH(QString, stored);
    QFETCH(QString, placement);
    FormFixture fx;
    ScopedWindowSystem windowSystem({.positionsReported = false});
    if (!stored.isEmpty()) fx.WriteIni(stored.toStdString());
    TIPForm* f = fx.Create();
    QVERIFY(f);
    f->AdapterView1Click();
    f->NormalView1Click();
    f->Exit1->trigger();
    QStringList got;
    for (const char* key : {"Left", "Top", "Right", "Bottom", "Form State", "Application State"})
      got << QString::fromStdString(fx.Ini("Placement", key));
    QCOMPARE(got.join(' '), placement);
    QCOMPARE(fx.Ini("General", "StayOnTop"), std::string("1"));
    QCOMPARE(fx.Ini("General", "NIC"), std::string("0"));
    QVERIFY(fx.errors.messages.isEmpty());
  }

  void exitButtonTakesStayOnTopFromCheckBox() {
    FormFixture fx;
    TIPForm* f = fx.Create();
    QVERIFY(f);
    StayOnTopSetting = true;
    {
      const QSignalBlocker b(f->cbOnTop);  // the box unchecked behind the handler's back
      f->cbOnTop->setChecked(false);
    }
    f->btnExitClick();
    QVERIFY(!StayOnTopSetting);
    QCOMPARE(QString::fromStdString(fx.Ini("General", "StayOnTop")), QString("0"));
  }

  // Refused writes while closing are reported, and the program still ends.
  void closingWithRefusedWrites_data() {
    QTest::addColumn<bool>("button");
    QTest::addColumn<int>("reports");
    QTest::newRow("Exit menu item") << false << 1;
    QTest::newRow("Exit button: its own writes and the close's") << true << 2;
  }
  void closingWithRefusedWrites() {
    QFETCH(bool, button);
    QFETCH(int, reports);
    FormFixture fx;
    fx.WriteIni("[General]\nNIC=1\n");
    TIPForm* f = fx.Create();
    QVERIFY(f);
    fx.RefuseWrites();
    QSignalSpy closed(f, &TIPForm::Closed);
    if (button)
      f->btnExitClick();
    else
      f->Exit1->trigger();
    QCOMPARE(fx.errors.messages, QStringList(QVector<QString>(reports, fx.Refused()).toList()));
    QCOMPARE(closed.count(), 1);
    QVERIFY(!f->isVisible());
    QCOMPARE(QString::fromStdString(fx.IniText()), QString("[General]\nNIC=1\n"));
    QVERIFY(fx.ClosedAndKept());
  }
};

QTEST_MAIN(TestTIPFormLifecycle)
#include "test_tipform_lifecycle.moc"
