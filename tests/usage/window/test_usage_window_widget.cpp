// SPDX-License-Identifier: GPL-3.0-or-later
// The window over a fake store, offscreen: the totals and their order, the
// virtual links behind their check box, units, the allowance bar and its
// file, the ranges by keys, the pointer readout, the graph as screen readers
// see it, Tab through every control, and the recorder's line and button.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTreeWidget>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <future>

#include "usage/quota/quota_config.h"
#include "usage/window/fake_usage_source.h"
#include "usage/window/usage_graph.h"
#include "usage/window/usage_window.h"

using namespace vorn::usage;
using vorn::test::Row;

namespace {

constexpr int64_t kNow = 1797595200;  // 2026-12-18 12:00 UTC
constexpr int64_t kToday = 1797552000;
constexpr int64_t kDec1 = 1796083200;

struct Fixture {
  vorn::test::ScopedTimeZone tz{"UTC"};
  QTemporaryDir dir;
  vorn::test::FakeUsageSource* source = new vorn::test::FakeUsageSource;
  std::unique_ptr<UsageWindow> window;

  Fixture() {
    source->interfaces = {
        {1, "veth1", "", InterfaceKind::Virtual, kDec1},
        {2, "wlan0", "a4:c3:f0:01:02:03", InterfaceKind::Wireless, kDec1},
        {3, "lo", "", InterfaceKind::Loopback, kDec1},
        {4, "eth0", "52:54:00:12:34:56", InterfaceKind::Physical, kDec1 - 86400 * 40}};
    source->Add(4, Tier::Day, Row(kToday, 43200, 1'500'000, 20'000));         // today
    source->Add(4, Tier::Day, Row(kToday - 86400, 86400, 2'000'000'000, 7));  // yesterday
    source->Add(4, Tier::Day, Row(kDec1 - 86400, 86400, 999, 1000));          // last month
    source->Add(2, Tier::Day, Row(kToday, 43200, 4096, 0));
    for (int m = 30; m >= 1; --m)
      if (m != 5) source->Add(4, Tier::Minute, Row(kNow - 60 * m, 60, 7'500'000, 750'000));
  }
  void Open() {
    UsageWindowOptions o;
    o.stateFolder = dir.path().toStdString();
    o.quotaIniPath = dir.path().toStdString() + "/config/usage.ini";
    o.now = [] { return kNow; };
    o.liveSampling = false;
    window = std::make_unique<UsageWindow>(std::unique_ptr<IUsageSource>(source), o);
    window->resize(1000, 640);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
  }
  QStringList Names() const {
    QStringList n;
    for (int i = 0; i < window->Totals()->topLevelItemCount(); ++i)
      n << window->Totals()->topLevelItem(i)->text(UsageWindow::ColName);
    return n;
  }
  QTreeWidgetItem* RowOf(const QString& name) const {
    for (int i = 0; i < window->Totals()->topLevelItemCount(); ++i)
      if (window->Totals()->topLevelItem(i)->text(UsageWindow::ColName) == name)
        return window->Totals()->topLevelItem(i);
    return nullptr;
  }
  template <typename W>
  W* Find(const QString& text) const {
    for (W* w : window->findChildren<W*>())
      if (w->text() == text) return w;
    return nullptr;
  }
};

}  // namespace

class TestUsageWindowWidget : public QObject {
  Q_OBJECT

 private slots:
  void totals() {
    Fixture f;
    f.Open();
    QCOMPARE(f.Names(), QStringList({"eth0", "wlan0"}));
    QTreeWidgetItem* eth0 = f.RowOf("eth0");
    QStringList cols;
    for (int c = UsageWindow::ColTodayIn; c < UsageWindow::ColumnCount; ++c) cols << eth0->text(c);
    QCOMPARE(cols, QStringList({"1.50 MB", "20.0 kB", "2.00 GB", "7 B", "2.00 GB", "20.0 kB",
                                "999 B", "1.00 kB", "2026-10-22"}));
    QCOMPARE(f.window->SelectedInterface(), QString("eth0"));

    f.Find<QCheckBox>("Show &virtual interfaces")->setChecked(true);
    QCOMPARE(f.Names(), QStringList({"eth0", "wlan0", "lo", "veth1"}));
    QCOMPARE(f.window->SelectedInterface(), QString("eth0"));  // kept

    f.window->findChild<QComboBox*>()->setCurrentIndex(1);
    QCOMPARE(f.RowOf("wlan0")->text(UsageWindow::ColTodayIn), QString("4.00 KiB"));
    QCOMPARE(f.RowOf("eth0")->text(UsageWindow::ColYesterdayIn), QString("1.86 GiB"));
  }

  // Every column as wide as its widest text, also once the texts change
  // (rows added, figures grown at a reload), so none is cut short.
  void columnsFitTheirTexts() {
    Fixture f;
    f.source->interfaces[0].name = "veth-of-a-rather-long-name0";
    f.Open();
    QTreeWidget* totals = f.window->Totals();
    // What the widest cell needs (public in the base, protected in QTreeView).
    const QAbstractItemView* view = totals;
    const auto check = [&](const char* when) {
      for (int c = 0; c < UsageWindow::ColumnCount; ++c) {
        const int needs =
            std::max(view->sizeHintForColumn(c), totals->header()->sectionSizeHint(c));
        QVERIFY2(totals->columnWidth(c) >= needs,
                 qPrintable(QStringLiteral("%1: column %2 is %3 px for %4 px of text")
                                .arg(when)
                                .arg(c)
                                .arg(totals->columnWidth(c))
                                .arg(needs)));
      }
    };
    check("opened");
    f.Find<QCheckBox>("Show &virtual interfaces")->setChecked(true);
    check("virtual links shown");
    f.source->Add(2, Tier::Day, Row(kToday, 43200, 987'654'321'000'000, 0));
    f.window->Reload();
    QCOMPARE(f.RowOf("wlan0")->text(UsageWindow::ColTodayIn), QString("988 TB"));
    check("reloaded");
  }

  void monthStartDayMovesTheMonth() {
    Fixture f;
    // With months from the 18th, this month is today alone and last month holds the rest.
    WriteQuota(f.dir.path().toStdString() + "/config/usage.ini", "eth0", "52:54:00:12:34:56",
               {0, 18});
    f.Open();
    QCOMPARE(f.RowOf("eth0")->text(UsageWindow::ColMonthIn), QString("1.50 MB"));
    QCOMPARE(f.RowOf("eth0")->text(UsageWindow::ColLastMonthIn), QString("2.00 GB"));
  }

  void allowance() {
    Fixture f;
    f.Open();
    auto* bar = f.window->findChild<QProgressBar*>();
    QCOMPARE(bar->format(), QString("No monthly allowance set"));
    auto* spin = f.window->findChild<QDoubleSpinBox*>();
    spin->setValue(4.0);  // GB
    emit spin->editingFinished();
    const std::string ini = f.dir.path().toStdString() + "/config/usage.ini";
    QCOMPARE(ReadQuota(ini, "eth0", "52:54:00:12:34:56"), (QuotaChoice{4'000'000'000ULL, 1}));
    QCOMPARE(bar->format(), QString("2.00 GB of 4.00 GB this month (50 %)"));
    QCOMPARE(bar->value(), 500);
    // Another interface shows its own.
    f.window->SelectInterface("wlan0");
    QCOMPARE(bar->format(), QString("No monthly allowance set"));
    QCOMPARE(spin->value(), 0.0);
  }

  void rangesByKeys() {
    Fixture f;
    f.Open();
    UsageGraph* g = f.window->Graph();
    QCOMPARE(g->Series().range, GraphRange::Day);
    QCOMPARE(g->Series().points.size(), std::size_t(29));  // minute 5 is a gap
    g->setFocus();
    QTest::keyClick(g, Qt::Key_PageUp);
    QCOMPARE(g->Series().range, GraphRange::TenMinutes);
    QCOMPARE(g->Series().points.size(), std::size_t(9));
    QTest::keyClick(g, Qt::Key_4);
    QCOMPARE(g->Series().range, GraphRange::Year);
    QTest::keyClick(f.window.get(), Qt::Key_3, Qt::ControlModifier);
    QCOMPARE(g->Series().range, GraphRange::Month);
    QCOMPARE(f.Find<QPushButton>("&30 days")->isChecked(), true);
    QTest::keyClick(f.window.get(), Qt::Key_1, Qt::AltModifier);  // the button's mnemonic
    QTRY_COMPARE(g->Series().range, GraphRange::TenMinutes);
  }

  void readout() {
    Fixture f;
    f.Open();
    UsageGraph* g = f.window->Graph();
    f.window->SetRange(GraphRange::TenMinutes);
    const QRect plot = g->PlotRect();
    // The last minute before now: the right end of the plot, half a minute in.
    const int x = plot.right() - plot.width() / 20;
    const QImage head = g->grab(QRect(0, 0, g->width(), plot.top())).toImage();
    QTest::mouseMove(g, QPoint(x, plot.center().y()));
    QTRY_VERIFY(g->ReadoutIndex().has_value());
    const QStringList lines = g->ReadoutLines(*g->ReadoutIndex());
    QCOMPARE(lines.value(0), QString("11:59:00–12:00:00"));
    QCOMPARE(lines.value(1), QString("In 1 Mbps (peak 1 Mbps), 7.50 MB"));
    QCOMPARE(lines.value(2), QString("Out 100 kbps (peak 100 kbps), 750 kB"));
    // A screen reader hears what the box shows.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(g);
    QCOMPARE(a->text(QAccessible::Description), "eth0, Last 10 minutes: " + lines.join(", "));
    // The box shows it; the title above the plot stays as it was.
    QCOMPARE(g->grab(QRect(0, 0, g->width(), plot.top())).toImage(), head);
    // In a gap, nothing.
    QTest::mouseMove(g, QPoint(plot.left() + plot.width() * 330 / 600, plot.center().y()));
    QTRY_VERIFY(!g->ReadoutIndex().has_value());
    QCOMPARE(a->text(QAccessible::Description), QString("eth0, Last 10 minutes"));
    // From the keyboard: End and Left walk the points.
    QTest::mouseMove(f.window.get(), QPoint(2, 2));
    QTest::mouseMove(g, QPoint(-5, -5));
    g->setFocus();
    QTest::keyClick(g, Qt::Key_Home);
    QCOMPARE(g->ReadoutIndex(), std::optional<std::size_t>(0));
    QTest::keyClick(g, Qt::Key_Right);
    QCOMPARE(g->ReadoutIndex(), std::optional<std::size_t>(1));
    QCOMPARE(a->text(QAccessible::Description),
             "eth0, Last 10 minutes: " + g->ReadoutLines(1).join(", "));
  }

  void drawsTheData() {
    Fixture f;
    f.Open();
    UsageGraph* g = f.window->Graph();
    const QRect plot = g->PlotRect();
    const QImage with = g->grab().toImage().copy(plot);
    f.window->SelectInterface("wlan0");  // no minutes
    const QImage without = g->grab().toImage().copy(plot);
    int differ = 0;
    for (int y = 0; y < with.height(); ++y)
      for (int x = 0; x < with.width(); ++x) differ += with.pixel(x, y) != without.pixel(x, y);
    QVERIFY2(differ > 100, qPrintable(QString::number(differ)));
  }

  void accessible() {
    Fixture f;
    f.Open();
    UsageGraph* g = f.window->Graph();
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(g);
    QVERIFY(a);
    QCOMPARE(a->role(), QAccessible::Chart);
    QCOMPARE(a->text(QAccessible::Name), QString("Traffic graph"));
    QCOMPARE(a->text(QAccessible::Description), QString("eth0, Last 24 hours"));
    QCOMPARE(a->text(QAccessible::Value),
             QString("In 1 Mbps, out 100 kbps at 18 Dec, 11:59–12:00"));
    QVERIFY(a->valueInterface());
    QCOMPARE(a->valueInterface()->currentValue().toDouble(), 1000.0);
    f.window->SetRange(GraphRange::Year);
    QCOMPARE(a->text(QAccessible::Description), QString("eth0, Last 12 months"));
  }

  void tabReachesEveryControl() {
    Fixture f;
    f.Open();
    QApplication::setActiveWindow(f.window.get());
    QList<QWidget*> want;
    for (QWidget* w : f.window->findChildren<QWidget*>())
      if (w->isVisibleTo(f.window.get()) && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() &&
          w->isEnabled() && !qobject_cast<QAbstractScrollArea*>(w->parentWidget()) &&
          !w->inherits("QLineEdit"))
        want << w;
    QVERIFY(want.contains(f.window->Graph()));
    QVERIFY(want.contains(f.window->Totals()));
    QSet<QWidget*> seen;
    f.window->Totals()->setFocus();
    for (int i = 0; i < 40; ++i) {
      QWidget* w = QApplication::focusWidget();
      while (w && w->parentWidget() && !want.contains(w)) w = w->parentWidget();
      if (w) seen.insert(w);
      if (qEnvironmentVariableIsSet("TAB_TRACE")) qDebug() << QApplication::focusWidget();
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    for (QWidget* w : want)
      QVERIFY2(seen.contains(w),
               qPrintable(w->metaObject()->className() + QString(" ") + w->objectName() + " " +
                          w->accessibleName() + " " + w->property("text").toString()));
  }

  void recorderLine() {
    Fixture f;
    f.Open();
    QPushButton* start = f.Find<QPushButton>("&Start the recorder");
    QVERIFY(start && start->isVisible());
    // The start: a stand-in that takes the recorder's lock as the recorder
    // does, once the test lets it (systemd may take seconds to answer).
    const std::string lock = f.dir.path().toStdString() + "/recorder.lock";
    std::atomic<int> fd{-1};
    std::atomic<int> calls{0};
    std::promise<void> answer;
    std::shared_future<void> answered = answer.get_future().share();
    f.window->SetRecorderStarter([&, answered](QString* how) {
      ++calls;
      answered.wait();
      fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      flock(fd, LOCK_EX);
      *how = "test";
      return true;
    });
    QTest::mouseClick(start, Qt::LeftButton);
    // The window answers while the start is under way, and takes no second one.
    QTRY_COMPARE(calls.load(), 1);
    QVERIFY(!start->isEnabled());
    QTest::mouseClick(start, Qt::LeftButton);
    QCoreApplication::processEvents();
    answer.set_value();
    QTRY_VERIFY_WITH_TIMEOUT(!start->isVisible(), 10000);
    QCOMPARE(calls.load(), 1);
    // Stopped again: the line comes back at the next reload.
    close(fd);
    f.window->Reload();
    QVERIFY(start->isVisible());
  }

  // A second of the live range moves what is drawn and paints the new
  // strip: the screen then holds what a whole repaint of a graph that never
  // moved would draw, its time labels too (laid out ahead by the moving one).
  void liveSecondsMoveThePicture() {
    vorn::test::ScopedTimeZone tz("UTC");
    UsageGraph g;
    g.resize(900, 300);
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    std::vector<LiveSample> live;
    for (int64_t t = kNow - 300; t < kNow; ++t)
      live.push_back({t, t + 1, static_cast<uint64_t>(50'000 + (t % 17) * 4'000),
                      static_cast<uint64_t>((t % 5) * 2'000)});
    live.push_back({kNow, kNow + 1, 200'000, 0});  // the top of the axis from the start
    g.SetSeries(BuildSeries(GraphRange::TenMinutes, kNow + 1, {}, live), "eth0");
    QCoreApplication::processEvents();
    struct Areas : QObject {
      QList<int> seen;
      bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::Paint) return false;
        int area = 0;
        for (const QRect& r : static_cast<QPaintEvent*>(e)->region())
          area += r.width() * r.height();
        seen << area;
        return false;
      }
    } areas;
    g.installEventFilter(&areas);
    // Over twelve minutes: time labels come in at the right and go out at
    // the left, past the span the ticks were first laid out for.
    for (int64_t t = kNow + 1; t < kNow + 720; ++t) {
      // The top of the axis again every five minutes, so that it stays.
      const uint64_t rx = (t - kNow) % 300 == 0 ? 200'000 : 50'000 + (t % 17) * 4'000;
      live.push_back({t, t + 1, rx, 1'000});
      g.SetSeries(BuildSeries(GraphRange::TenMinutes, t + 1, {}, live), "eth0", true);
      QCoreApplication::processEvents();
    }
    QVERIFY(!areas.seen.isEmpty());
    // The area painted: a strip and the time axis, never the whole graph.
    const int whole = g.width() * g.height();
    for (int area : areas.seen) QVERIFY2(area < whole / 4, qPrintable(QString::number(area)));
    const QImage onScreen =
        g.screen()->grabWindow(g.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const auto differ = [](const QImage& a, const QImage& b) {
      int n = 0;
      for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
      return n;
    };
    // Focus frame included: the graph's own whole repaint.
    const QImage drawn = g.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(onScreen.size(), drawn.size());
    QCOMPARE(differ(onScreen, drawn), 0);
    // Inside the focus frame: a graph given the last series alone.
    UsageGraph fresh;
    fresh.resize(g.size());
    fresh.SetSeries(g.Series(), "eth0");
    const QRect inside = g.rect().adjusted(1, 1, -1, -1);
    QCOMPARE(differ(onScreen.copy(inside),
                    fresh.grab().toImage().convertToFormat(QImage::Format_RGB32).copy(inside)),
             0);
  }

  void unreadableStore() {
    Fixture f;
    f.source->readable = false;
    f.source->why = "Nothing stored yet: /x/usage.sqlite3 does not exist";
    f.source->interfaces.clear();
    f.Open();
    QLabel* line = nullptr;
    for (QLabel* l : f.window->findChildren<QLabel*>())
      if (l->text().contains("not running")) line = l;
    QVERIFY(line);
    QVERIFY(line->text().endsWith("Nothing stored yet: /x/usage.sqlite3 does not exist"));
    QCOMPARE(f.window->Graph()->LatestText(), QString("No data in this range"));
  }
};

QTEST_MAIN(TestUsageWindowWidget)
#include "test_usage_window_widget.moc"
