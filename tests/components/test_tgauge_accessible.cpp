// SPDX-License-Identifier: GPL-3.0-or-later
// The gauge as assistive technologies see it: a read-only progress bar
// whose value is the percentage it shows, whatever its maximum.

#include <QAccessible>
#include <QtTest>
#include <climits>

#include "components/tgauge.h"
#include "components/tgauge_accessible.h"

using vorn::TGauge;

class TestTGaugeAccessible : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { vorn::InstallGaugeAccessibility(); }
  void value_data() {
    QTest::addColumn<int>("max");
    QTest::addColumn<int>("progress");
    QTest::addColumn<int>("value");
    QTest::newRow("empty") << 1000 << 0 << 0;
    QTest::newRow("inside") << 200 << 50 << 25;
    QTest::newRow("truncated, not rounded") << 3 << 2 << 66;
    QTest::newRow("full") << 200 << 200 << 100;
    QTest::newRow("maximum 0") << 0 << 10 << 0;
    QTest::newRow("large values") << INT_MAX << INT_MAX - 1 << 99;
  }
  void value() {
    QFETCH(int, max);
    QFETCH(int, progress);
    QFETCH(int, value);
    TGauge g;
    g.setAccessibleName("IN");
    g.setAccessibleDescription("Current inbound rate");
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&g);
    QVERIFY(iface);
    // Asked before the change: what it answers is read afresh, not kept.
    g.SetMaxValue(max);
    g.SetProgress(progress);
    QCOMPARE(iface->role(), QAccessible::ProgressBar);
    QCOMPARE(iface->text(QAccessible::Name), QString("IN"));
    QCOMPARE(iface->text(QAccessible::Description), QString("Current inbound rate"));
    QCOMPARE(iface->text(QAccessible::Value), QString("%1%").arg(value));
    QVERIFY(iface->state().readOnly);
    QAccessibleValueInterface* v = iface->valueInterface();
    QVERIFY(v);
    QCOMPARE(v->currentValue(), QVariant(value));
    QCOMPARE(v->minimumValue(), QVariant(0));
    QCOMPARE(v->maximumValue(), QVariant(100));
    // Read-only: a value set from outside changes nothing.
    v->setCurrentValue(value == 50 ? 10 : 50);
    QCOMPARE(g.Progress(), std::clamp(progress, 0, max));
    QCOMPARE(v->currentValue(), QVariant(value));
  }

  // Only gauges: a plain widget keeps Qt's own interface.
  void otherWidgetsUntouched() {
    TGauge g;  // installs the factory
    QWidget w;
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&w);
    QVERIFY(iface);
    QVERIFY(iface->role() != QAccessible::ProgressBar);
    QVERIFY(!iface->valueInterface());
  }
};

QTEST_MAIN(TestTGaugeAccessible)
#include "test_tgauge_accessible.moc"
