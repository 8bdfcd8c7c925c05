// SPDX-License-Identifier: GPL-3.0-or-later
// The main window as assistive technologies see it, in both views: roles,
// names, descriptions and values, the captions tied to the gauges and the
// figures, the adapter the strip shows in the window's description, and
// Shift+F10.

#include <QAccessible>
#include <QContextMenuEvent>

#include "monitor/test_tipform_fixture.h"

using namespace vorn;
using namespace vorn::test;

namespace {

QObject* Control(TIPForm* f, const QString& name) {
  return name == "IPForm" ? static_cast<QObject*>(f) : f->findChild<QObject*>(name);
}

QAccessibleInterface* Accessible(TIPForm* f, const QString& name) {
  QObject* o = Control(f, name);
  return o ? QAccessible::queryAccessibleInterface(o) : nullptr;
}

QStringList Related(QAccessibleInterface* iface, QAccessible::Relation rel) {
  QStringList names;
  for (const auto& [other, r] : iface->relations(rel)) names << other->object()->objectName();
  return names;
}

}  // namespace

class TestTIPFormAccessible : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { InitApp(); }

  void tree_data() {
    QTest::addColumn<bool>("fullView");
    QTest::addColumn<QString>("object");
    QTest::addColumn<int>("role");  // -1: Qt's own, not checked
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");
    struct Row {
      const char* object;
      int role;
      const char *name, *description;
    };
    const Row rows[] = {
        {"IPForm", -1, " VORN  1.3", "Adapter: eth0"},
        {"Gauge1", QAccessible::ProgressBar, "IN", "Current inbound rate, percent of its peak"},
        {"Gauge2", QAccessible::ProgressBar, "OUT", "Current outbound rate, percent of its peak"},
        // Each row's controls lie in a group named for the row.
        {"GroupBox1", QAccessible::Grouping, "IN", ""},
        {"GroupBox2", QAccessible::Grouping, "OUT", ""},
        {"Label1", QAccessible::StaticText, "IN", ""},
        {"Label2", QAccessible::StaticText, "OUT", ""},
        // The figures are read as shown: their text is their name.
        {"lbCurrentIn", QAccessible::StaticText, "0 ", "Current inbound rate, kbps"},
        {"lbPeakIn", QAccessible::StaticText, "0 ", "Peak inbound rate, kbps"},
        {"lbAvgIn", QAccessible::StaticText, "  --  ", "Average inbound rate, kbps"},
        {"lbCurrentOut", QAccessible::StaticText, "0 ", "Current outbound rate, kbps"},
        {"lbPeakOut", QAccessible::StaticText, "0 ", "Peak outbound rate, kbps"},
        {"lbAvgOut", QAccessible::StaticText, "  --  ", "Average outbound rate, kbps"},
        {"Image1", QAccessible::Graphic, "Move", "Drag to move the window"},
    };
    for (bool full : {false, true})
      for (const Row& r : rows)
        QTest::addRow("%s, %s", full ? "full view" : "strip", r.object)
            << full << r.object << r.role << r.name << r.description;
  }
  void tree() {
    QFETCH(bool, fullView);
    QFETCH(QString, object);
    QFETCH(int, role);
    QFETCH(QString, name);
    QFETCH(QString, description);
    FormFixture fx;
    fx.WriteIni("[General]\nNIC=2\n");
    TIPForm* f = fx.Create();
    QVERIFY(f);
    if (fullView) f->AdapterView1Click();
    QAccessibleInterface* iface = Accessible(f, object);
    QVERIFY(iface);
    if (role >= 0) QCOMPARE(iface->role(), QAccessible::Role(role));
    QCOMPARE(iface->text(QAccessible::Name), name);
    QCOMPARE(iface->text(QAccessible::Description), description);
  }

  // Each static caption labels what it captions, in order, and each of
  // those is labelled by it.
  void captionsTiedToWhatTheyCaption_data() {
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QStringList>("captioned");
    const QStringList in = {"lbCurrentIn", "lbPeakIn", "lbAvgIn"};
    const QStringList out = {"lbCurrentOut", "lbPeakOut", "lbAvgOut"};
    struct Row {
      const char* what;
      const char* caption;
      QStringList captioned;
    };
    const Row rows[] = {
        {"IN row", "Label1", QStringList{"Gauge1"} + in},
        {"OUT row", "Label2", QStringList{"Gauge2"} + out},
        {"column headers", "StaticText1", in + out},
        {"IN unit", "Label12", in},
        {"OUT unit", "Label13", out},
    };
    for (const Row& r : rows) QTest::addRow("%s", r.what) << r.caption << r.captioned;
  }
  void captionsTiedToWhatTheyCaption() {
    QFETCH(QString, caption);
    QFETCH(QStringList, captioned);
    FormFixture fx;
    TIPForm* f = fx.Create();
    QVERIFY(f);
    QCOMPARE(Related(Accessible(f, caption), QAccessible::Labelled), captioned);
    for (const QString& c : captioned)
      QVERIFY2(Related(Accessible(f, c), QAccessible::Label).contains(caption), qPrintable(c));
  }

  // What labels each figure and gauge, all of it and in reading order:
  // its row, then the column headers, then its unit.
  void labelledBy_data() {
    QTest::addColumn<QString>("object");
    QTest::addColumn<QStringList>("captions");
    const QStringList in = {"Label1", "StaticText1", "Label12"};
    const QStringList out = {"Label2", "StaticText1", "Label13"};
    const std::pair<const char*, QStringList> rows[] = {
        {"Gauge1", {"Label1"}}, {"Gauge2", {"Label2"}}, {"lbCurrentIn", in}, {"lbPeakIn", in},
        {"lbAvgIn", in},        {"lbCurrentOut", out},  {"lbPeakOut", out},  {"lbAvgOut", out},
    };
    for (const auto& [object, captions] : rows) QTest::addRow("%s", object) << object << captions;
  }
  void labelledBy() {
    QFETCH(QString, object);
    QFETCH(QStringList, captions);
    FormFixture fx;
    TIPForm* f = fx.Create();
    QVERIFY(f);
    QAccessibleInterface* iface = Accessible(f, object);
    QVERIFY(iface);
    QCOMPARE(Related(iface, QAccessible::Label), captions);
  }

  // Through the accounting: the figures' names and the gauges' values
  // follow the traffic, tick by tick.
  void figuresAndGaugesFollowTraffic() {
    FormFixture fx;
    fx.WriteIni("[General]\nNIC=2\n");
    TIPForm* f = fx.Create();
    QVERIFY(f);
    QAccessibleValueInterface* in = Accessible(f, "Gauge1")->valueInterface();
    QAccessibleValueInterface* out = Accessible(f, "Gauge2")->valueInterface();
    QVERIFY(in && out);
    // 50000 bytes in and 25000 out in a second: 400 and 200 kbps, each its peak.
    fx.Traffic(1, 50000, 25000);
    Tick(f);
    QCOMPARE(Accessible(f, "lbCurrentIn")->text(QAccessible::Name), QString("400 "));
    QCOMPARE(Accessible(f, "lbCurrentOut")->text(QAccessible::Name), QString("200 "));
    QCOMPARE(in->currentValue(), QVariant(100));
    QCOMPARE(out->currentValue(), QVariant(100));
    // Then 150 and 50 kbps: 37 % and 25 % of the peaks.
    fx.Traffic(1, 18750, 6250);
    Tick(f);
    QCOMPARE(Accessible(f, "lbCurrentIn")->text(QAccessible::Name), QString("150 "));
    QCOMPARE(Accessible(f, "lbPeakIn")->text(QAccessible::Name), QString("400 "));
    QCOMPARE(in->currentValue(), QVariant(37));
    QCOMPARE(out->currentValue(), QVariant(25));
    QCOMPARE(Accessible(f, "Gauge1")->text(QAccessible::Value), QString("37%"));
  }

  // The window's description names the adapter of the strip, from its grid
  // row, and follows a new choice and a renamed interface.
  void windowNamesTheShownAdapter_data() {
    QTest::addColumn<int>("nic");
    QTest::addColumn<int>("select");      // row chosen with Select NIC, 0 for none
    QTest::addColumn<QString>("rename");  // the second interface's new name at Reset
    QTest::addColumn<QString>("description");
    QTest::newRow("stored row 2") << 2 << 0 << ""
                                  << "Adapter: eth0";
    QTest::newRow("stored row 3") << 3 << 0 << ""
                                  << "Adapter: wlan0";
    // Without an adapter Qt falls back on the window's hint.
    QTest::newRow("none chosen") << 0 << 0 << ""
                                 << "Right Click for Menu";
    QTest::newRow("a row the grid lacks") << 9 << 0 << ""
                                          << "Right Click for Menu";
    QTest::newRow("Select NIC") << 2 << 3 << ""
                                << "Adapter: wlan0";
    QTest::newRow("Select NIC from none") << 0 << 1 << ""
                                          << "Adapter: lo";
    QTest::newRow("renamed, read again at Reset") << 2 << 0 << "eth9"
                                                  << "Adapter: eth9";
    QTest::newRow("another renamed") << 3 << 0 << "eth9"
                                     << "Adapter: wlan0";
  }
  void windowNamesTheShownAdapter() {
    QFETCH(int, nic);
    QFETCH(int, select);
    QFETCH(QString, rename);
    QFETCH(QString, description);
    FormFixture fx;
    fx.WriteIni("[General]\nNIC=" + std::to_string(nic) + "\n");
    TIPForm* f = fx.Create();
    QVERIFY(f);
    if (select) {
      f->sgMIB->SetRow(select);
      f->btnSelectNICClick();
    }
    if (!rename.isEmpty()) {
      fx.tables.ifRows[1] = MakeIfRow(2, rename.toStdString(), 50000, 70000);
      f->btnResetClick();
      QVERIFY(Settle(f));
    }
    QCOMPARE(Accessible(f, "IPForm")->text(QAccessible::Description), description);
  }

  // Shift+F10 opens the context menu as the Menu key does, over the window
  // wherever the focus is; F10 alone does not.
  void shiftF10OpensTheMenu_data() {
    QTest::addColumn<bool>("fullView");
    QTest::addColumn<QString>("focus");  // empty: the window's own
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("opens");
    for (bool full : {false, true}) {
      const char* view = full ? "full view" : "strip";
      QTest::addRow("%s, Shift+F10", view) << full << "" << int(Qt::ShiftModifier) << true;
      QTest::addRow("%s, Shift+F10 on a button", view)
          << full << "btnExit" << int(Qt::ShiftModifier) << true;
      QTest::addRow("%s, Shift+F10 on the grid", view)
          << full << "sgMIB" << int(Qt::ShiftModifier) << true;
      QTest::addRow("%s, F10", view) << full << "" << int(Qt::NoModifier) << false;
    }
  }
  void shiftF10OpensTheMenu() {
    QFETCH(bool, fullView);
    QFETCH(QString, focus);
    QFETCH(int, modifiers);
    QFETCH(bool, opens);
    FormFixture fx;
    TIPForm* f = fx.Create();
    QVERIFY(f);
    if (fullView) f->AdapterView1Click();
    f->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f));
    QWidget* target = f;
    if (!focus.isEmpty()) {
      target = f->findChild<QWidget*>(focus);
      target->setFocus();
      QCOMPARE(QApplication::focusWidget(), target);
    }
    QTest::keyClick(target, Qt::Key_F10, Qt::KeyboardModifiers(modifiers));
    // Shown at once, or not at all: the key is handled when it is sent.
    QCOMPARE(f->PopupMenu1->isVisible(), opens);
    if (!opens) return;
    QVERIFY2(
        f->frameGeometry().contains(f->PopupMenu1->pos()),
        qPrintable(
            QString("menu at %1,%2").arg(f->PopupMenu1->pos().x()).arg(f->PopupMenu1->pos().y())));
    f->PopupMenu1->close();
  }

  // The grid is no tab stop: Select Adapter from a menu opened by a key
  // gives it the focus, where the arrow keys move its row for Select NIC
  // (then Tab goes on in the window's order); from a menu the mouse opened
  // the focus stays where it was.
  void selectAdapterFromTheKeyboard_data() {
    QTest::addColumn<bool>("byKey");
    QTest::addColumn<bool>("fromFullView");
    QTest::newRow("menu by a key, from the strip") << true << false;
    QTest::newRow("menu by a key, in the full view") << true << true;
    QTest::newRow("menu by the mouse, from the strip") << false << false;
    QTest::newRow("menu by the mouse, in the full view") << false << true;
  }
  void selectAdapterFromTheKeyboard() {
    QFETCH(bool, byKey);
    QFETCH(bool, fromFullView);
    FormFixture fx;
    fx.WriteIni("[General]\nNIC=1\n");
    TIPForm* f = fx.Create();
    QVERIFY(f);
    if (fromFullView) f->AdapterView1Click();
    f->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f));
    QWidget* before = QApplication::focusWidget();
    const QPoint at = f->rect().center();
    QContextMenuEvent open(byKey ? QContextMenuEvent::Keyboard : QContextMenuEvent::Mouse, at,
                           f->mapToGlobal(at));
    QApplication::sendEvent(f, &open);
    QVERIFY(f->PopupMenu1->isVisible());
    f->SelectAdapter1->trigger();
    f->PopupMenu1->close();
    QVERIFY(f->AdapterView1->isChecked());
    if (!byKey) {
      QVERIFY(!f->sgMIB->hasFocus());
      QCOMPARE(QApplication::focusWidget(), before);
      return;
    }
    QTRY_VERIFY(f->sgMIB->hasFocus());
    QTest::keyClick(f->sgMIB, Qt::Key_Down);
    QCOMPARE(f->sgMIB->Row(), 2);
    QTest::keyClick(f->sgMIB, Qt::Key_Tab);
    QVERIFY(!f->sgMIB->hasFocus());
    f->btnSelectNICClick();
    QCOMPARE(SelectedNIC, 2);
  }

  // A keyboard context menu event for a control the strip clips away
  // opens the menu over the window, not beside it.
  void keyboardMenuStaysOverTheStrip() {
    FormFixture fx;
    TIPForm* f = fx.Create();
    QVERIFY(f);
    QWidget* hidden = f->btnSelectNIC;  // below the strip's client area
    const QPoint mid = hidden->rect().center();
    QContextMenuEvent e(QContextMenuEvent::Keyboard, mid, hidden->mapToGlobal(mid));
    QApplication::sendEvent(hidden, &e);
    QVERIFY(f->PopupMenu1->isVisible());
    QVERIFY(f->frameGeometry().contains(f->PopupMenu1->pos()));
    f->PopupMenu1->close();
  }
};

QTEST_MAIN(TestTIPFormAccessible)
#include "test_tipform_accessible.moc"
