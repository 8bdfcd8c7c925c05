// SPDX-License-Identifier: GPL-3.0-or-later
#include "usage/window/usage_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSpinBox>
#include <QThread>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "common/vorn_error.h"
#include "usage/window/recorder_status.h"
#include "usage/window/usage_graph.h"
#include "usage/window/usage_periods.h"

namespace vorn::usage {

namespace {

// Drives the usage window from one selection, the current row of the totals table. Byte sums and
// rows come from the source and go to the table, then to the allowance row and the graph, which
// both look the selection up again on each refresh. One timer samples live traffic each second,
// one reloads everything each minute, and a third polls after the recorder was asked to start.
// While filling_ is set, the handlers for selection changes and allowance edits do nothing, so the
// code can set widgets without reacting to itself.
constexpr int kIdRole = Qt::UserRole;
constexpr int kReloadMs = 60000;  // the recorder writes once a minute
constexpr int kStartPollMs = 250;
constexpr int kStartPolls = 60;  // 15 s for the recorder to take its lock

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// The scale between the allowance box and stored bytes. UpdateQuota divides by it and QuotaEdited
// multiplies, so both must use the same one: 1.5 in the box is 1,500,000,000 bytes in SI and
// 1,610,612,736 in binary.
double UnitBytes(ByteUnits u) {
  return u == ByteUnits::SI ? 1e9 : 1073741824.0;
}

}  // namespace

// BuildUi must come before Reload, which writes to the widgets. The timers start last, so no tick
// can meet a half-built window.
UsageWindow::UsageWindow(std::unique_ptr<IUsageSource> source, UsageWindowOptions options,
                         QWidget* parent)
    : QWidget(parent), source_(std::move(source)), options_(std::move(options)) {
  setWindowTitle(QStringLiteral("VORN Usage"));
  InstallGraphAccessibility();
  // StartRecorderClicked runs this on a worker thread, so it must not touch a widget. Its text
  // comes back through the pointer: how the recorder was started, or the error.
  starter_ = [](QString* how) {
    const StartResult r = StartRecorder();
    *how = r.started ? r.how : r.error;
    return r.started;
  };
  BuildUi();
  // The store is read before the first show, so the first paint has the
  // totals and the graph; the table (and each link's address) may wait.
  if (!options_.sampleAfterFirstPaint) SampleFirst();
  Reload();
  connect(&liveTimer_, &QTimer::timeout, this, &UsageWindow::LiveTick);
  liveTimer_.start(1000);
  connect(&reloadTimer_, &QTimer::timeout, this, &UsageWindow::Reload);
  reloadTimer_.start(kReloadMs);
  startPoll_.setInterval(kStartPollMs);
  // Runs only after a start that reported success. It ends when the recorder is seen running or
  // the polls are used up; either way the button works again and Reload decides whether the line
  // stays.
  connect(&startPoll_, &QTimer::timeout, this, [this] {
    if (RecorderRunning(options_.stateFolder) || ++startPolls_ >= kStartPolls) {
      startPoll_.stop();
      recorderButton_->setEnabled(true);
      Reload();
    }
  });
}

// Destroying a QThread that still runs aborts the program, so closing the window waits until the
// start has returned.
UsageWindow::~UsageWindow() {
  if (starting_) starting_->wait();
}

int64_t UsageWindow::Now() const {
  return options_.now ? options_.now() : QDateTime::currentSecsSinceEpoch();
}

void UsageWindow::BuildUi() {
  auto* layout = new QVBoxLayout(this);

  recorderLine_ = new QWidget(this);
  auto* line = new QHBoxLayout(recorderLine_);
  line->setContentsMargins(0, 0, 0, 0);
  recorderText_ = new QLabel(recorderLine_);
  recorderText_->setWordWrap(false);
  recorderButton_ = new QPushButton(QStringLiteral("&Start the recorder"), recorderLine_);
  line->addWidget(recorderText_, 1);
  line->addWidget(recorderButton_);
  layout->addWidget(recorderLine_);
  recorderLine_->hide();  // until the first reading says the recorder is not running
  connect(recorderButton_, &QPushButton::clicked, this, &UsageWindow::StartRecorderClicked);

  totals_ = new QTreeWidget(this);
  // The header texts stand in the order of the Column enum; a new column has to be added at the
  // same place in both, and in FillTotals.
  totals_->setColumnCount(ColumnCount);
  totals_->setHeaderLabels({QStringLiteral("Interface"), QStringLiteral("Today in"),
                            QStringLiteral("Today out"), QStringLiteral("Yesterday in"),
                            QStringLiteral("Yesterday out"), QStringLiteral("This month in"),
                            QStringLiteral("This month out"), QStringLiteral("Last month in"),
                            QStringLiteral("Last month out"), QStringLiteral("Known since")});
  totals_->setRootIsDecorated(false);
  totals_->setUniformRowHeights(true);
  totals_->setAllColumnsShowFocus(true);
  // Each column as wide as its texts, worked out once a fill (FitColumns):
  // ResizeToContents would measure every text again at each layout and
  // scroll, some eight times before the first paint.
  totals_->header()->setSectionResizeMode(QHeaderView::Fixed);
  totals_->header()->setStretchLastSection(false);
  totals_->setAccessibleName(QStringLiteral("Totals"));
  totals_->setAccessibleDescription(QStringLiteral("Bytes in and out of each interface"));
  layout->addWidget(totals_);
  // FillTotals clears rows and sets the current one, which would land here with the table half
  // filled. Its callers refresh the allowance row themselves once it is done.
  connect(totals_, &QTreeWidget::currentItemChanged, this, [this] {
    if (filling_) return;
    UpdateQuota();
    UpdateGraph(true);
  });

  auto* options = new QHBoxLayout;
  showVirtual_ = new QCheckBox(QStringLiteral("Show &virtual interfaces"), this);
  options->addWidget(showVirtual_);
  options->addStretch(1);
  auto* unitsLabel = new QLabel(QStringLiteral("&Units:"), this);
  unitsBox_ = new QComboBox(this);
  unitsBox_->addItems(
      {QStringLiteral("SI (kB, MB, GB)"), QStringLiteral("Binary (KiB, MiB, GiB)")});
  unitsLabel->setBuddy(unitsBox_);
  options->addWidget(unitsLabel);
  options->addWidget(unitsBox_);
  layout->addLayout(options);
  // Hiding the virtual interfaces can remove the selected row, so the selection may move and the
  // graph has to read its rows anew.
  connect(showVirtual_, &QCheckBox::toggled, this, [this] {
    FillTotals();
    UpdateQuota();
    UpdateGraph(true);
  });
  // Connected after addItems, because filling an empty box changes its index and this handler
  // needs graph_, which is made further down. The selection stays the same here, so the graph gets
  // the unit but no new rows.
  connect(unitsBox_, &QComboBox::currentIndexChanged, this, [this](int i) {
    units_ = i == 1 ? ByteUnits::Binary : ByteUnits::SI;
    graph_->SetByteUnits(units_);
    FillTotals();
    UpdateQuota();
  });

  auto* quota = new QHBoxLayout;
  auto* allowanceLabel = new QLabel(QStringLiteral("Monthly &allowance:"), this);
  allowance_ = new QDoubleSpinBox(this);
  // The special text stands for the lowest value, so 0 reads "None", the same 0 that UpdateQuota
  // treats as no allowance.
  allowance_->setRange(0, 1e6);
  allowance_->setDecimals(1);
  allowance_->setSpecialValueText(QStringLiteral("None"));
  allowance_->setSuffix(QStringLiteral(" GB"));
  allowance_->setAccessibleDescription(
      QStringLiteral("Monthly allowance of the selected interface; 0 for none"));
  allowanceLabel->setBuddy(allowance_);
  auto* dayLabel = new QLabel(QStringLiteral("Month starts on &day:"), this);
  startDay_ = new QSpinBox(this);
  // Up to 28, since every month has that day.
  startDay_->setRange(1, 28);
  dayLabel->setBuddy(startDay_);
  quotaBar_ = new QProgressBar(this);
  // Tenths of a percent, so the bar moves more finely than the whole percent in its text.
  quotaBar_->setRange(0, 1000);
  quotaBar_->setTextVisible(true);
  quotaBar_->setAccessibleName(QStringLiteral("Allowance used"));
  quota->addWidget(allowanceLabel);
  quota->addWidget(allowance_);
  quota->addWidget(dayLabel);
  quota->addWidget(startDay_);
  quota->addWidget(quotaBar_, 1);
  layout->addLayout(quota);
  // Sent on Enter or when the focus leaves, not at each keystroke, so half-typed numbers are not
  // stored.
  connect(allowance_, &QDoubleSpinBox::editingFinished, this, &UsageWindow::QuotaEdited);
  connect(startDay_, &QSpinBox::editingFinished, this, &UsageWindow::QuotaEdited);

  auto* rangeRow = new QHBoxLayout;
  // No QButtonGroup: Qt gives a group of buttons one Tab stop (arrows move
  // inside it), and every range should be one Tab away. SetRange checks one.
  const QString texts[kGraphRangeCount] = {QStringLiteral("&10 minutes"),
                                           QStringLiteral("&24 hours"), QStringLiteral("&30 days"),
                                           QStringLiteral("12 &months")};
  // The index doubles as the GraphRange value, so the texts must stand in the order of that enum.
  // Button i also gets the shortcut Ctrl+(i+1).
  for (int i = 0; i < kGraphRangeCount; ++i) {
    auto* b = new QPushButton(texts[i], this);
    // A checkable button flips itself on a click, so a click on the current range would uncheck
    // it. SetRange then sets the state of every button again.
    b->setCheckable(true);
    b->setAccessibleDescription(QLatin1String(ShapeOf(static_cast<GraphRange>(i)).name));
    ranges_[i] = b;
    connect(b, &QPushButton::clicked, this, [this, i] { SetRange(static_cast<GraphRange>(i)); });
    rangeRow->addWidget(b);
    auto* shortcut =
        new QShortcut(QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_1 + i)), this);
    connect(shortcut, &QShortcut::activated, this,
            [this, i] { SetRange(static_cast<GraphRange>(i)); });
  }
  rangeRow->addStretch(1);
  layout->addLayout(rangeRow);
  ranges_[static_cast<int>(range_)]->setChecked(true);

  graph_ = new UsageGraph(this);
  layout->addWidget(graph_, 1);
  connect(graph_, &UsageGraph::RangeRequested, this, &UsageWindow::SetRange);
}

// Finds the interface by the id kept in the row. The pointer leads into interfaces_ and is good
// only until the next FillTotals replaces that vector; null when no row is current.
const StoredInterface* UsageWindow::Selected() const {
  const QTreeWidgetItem* item = totals_->currentItem();
  if (!item) return nullptr;
  const int64_t id = item->data(0, kIdRole).toLongLong();
  for (const StoredInterface& i : interfaces_)
    if (i.id == id) return &i;
  return nullptr;
}

QString UsageWindow::SelectedInterface() const {
  const StoredInterface* s = Selected();
  return s ? Q(s->name) : QString();
}

// A change of row goes through currentItemChanged, which refreshes the allowance and the graph. A
// virtual interface that is not shown counts as not listed.
bool UsageWindow::SelectInterface(const QString& name) {
  for (int i = 0; i < totals_->topLevelItemCount(); ++i)
    if (totals_->topLevelItem(i)->text(ColName) == name) {
      totals_->setCurrentItem(totals_->topLevelItem(i));
      return true;
    }
  return false;
}

// The zero timer lets this paint finish before the interface table is read. Several paints may
// queue it, and SampleFirst ignores the repeats.
void UsageWindow::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  if (!sampled_) QTimer::singleShot(0, this, &UsageWindow::SampleFirst);
}

void UsageWindow::SampleFirst() {
  if (sampled_) return;
  // Set even when live sampling is off, or every paint would queue another call.
  sampled_ = true;
  if (options_.liveSampling) sampler_.Sample(Now());
}

// FillTotals goes first: it replaces interfaces_ and may move the selection, and the two steps
// after it work from both.
void UsageWindow::Reload() {
  loaded_ = true;
  FillTotals();
  UpdateQuota();
  UpdateGraph(true);
  // Last: a read above may have found the file damaged.
  UpdateRecorderLine();
}

// Reads the interfaces and writes one row for each one shown. If the ids and their order match the
// rows already there, the texts change in place; otherwise the table is rebuilt, the selection
// restored by name and the height set again.
void UsageWindow::FillTotals() {
  // Taken before interfaces_ is replaced, as Selected looks the row's id up in it.
  const QString keep = SelectedInterface();
  filling_ = true;
  interfaces_ = source_->Interfaces();
  // Physical and wireless links first, each group by name.
  std::stable_sort(interfaces_.begin(), interfaces_.end(),
                   [](const StoredInterface& a, const StoredInterface& b) {
                     // For a mixed pair the answer is vb: a comes first exactly when b is the
                     // virtual one.
                     const bool va = IsVirtualKind(a.kind), vb = IsVirtualKind(b.kind);
                     if (va != vb) return vb;
                     return a.name < b.name;
                   });
  // Holds pointers into interfaces_, which must not change again before the rows are written.
  std::vector<const StoredInterface*> shown;
  for (const StoredInterface& i : interfaces_)
    if (!IsVirtualKind(i.kind) || showVirtual_->isChecked()) shown.push_back(&i);
  // The same rows as before (the reload every minute): their texts are set
  // in place, so neither the list nor the window is laid out again.
  bool same = static_cast<int>(shown.size()) == totals_->topLevelItemCount();
  for (std::size_t r = 0; same && r < shown.size(); ++r)
    same =
        totals_->topLevelItem(static_cast<int>(r))->data(0, kIdRole).toLongLong() == shown[r]->id;
  if (!same) totals_->clear();
  const int64_t now = Now();
  for (std::size_t r = 0; r < shown.size(); ++r) {
    const StoredInterface& i = *shown[r];
    // Each interface may start its month on another day, so the periods are worked out for each
    // row.
    const QuotaChoice quota = ReadQuota(options_.quotaIniPath, i.name, i.mac);
    const TotalsPeriods p = PeriodsAt(now, quota.monthStartDay);
    const Period periods[] = {p.today, p.yesterday, p.thisMonth, p.lastMonth};
    QTreeWidgetItem* item =
        same ? totals_->topLevelItem(static_cast<int>(r)) : new QTreeWidgetItem(totals_);
    // Setting a text makes the view update even when it is equal, so unchanged cells are left
    // alone.
    const auto set = [item](int col, const QString& text) {
      if (item->text(col) != text) item->setText(col, text);
    };
    set(ColName, Q(i.name));
    item->setData(0, kIdRole, static_cast<qlonglong>(i.id));
    if (!same && !i.mac.empty()) item->setToolTip(ColName, Q(i.mac));
    // Each period takes two columns, in then out, so the order of periods must follow the Column
    // enum: today is 1 and 2, yesterday 3 and 4, last month 7 and 8, which leaves 9 for ColSince.
    int col = ColTodayIn;
    for (const Period& period : periods) {
      const ByteSums sums = source_->Sum(i.id, period.fromUtc, period.toUtc);
      set(col, Q(FormatBytes(sums.rx, units_)));
      set(col + 1, Q(FormatBytes(sums.tx, units_)));
      if (!same) {
        item->setTextAlignment(col, Qt::AlignRight | Qt::AlignVCenter);
        item->setTextAlignment(col + 1, Qt::AlignRight | Qt::AlignVCenter);
      }
      col += 2;
    }
    set(ColSince, QDateTime::fromSecsSinceEpoch(i.firstUtc).toString(QStringLiteral("yyyy-MM-dd")));
  }
  if (!same) {
    // The one kept, else the first row.
    QTreeWidgetItem* current = totals_->topLevelItem(0);
    for (int r = 0; r < totals_->topLevelItemCount(); ++r)
      if (totals_->topLevelItem(r)->text(ColName) == keep) current = totals_->topLevelItem(r);
    // Null when the table is empty. filling_ is still set, so this selection does not refresh the
    // allowance or the graph.
    if (current) totals_->setCurrentItem(current);
    // As tall as its rows (up to eight) and a scroll bar, so the graph has the rest.
    const int rows = std::clamp(totals_->topLevelItemCount(), 2, 8);
    // The size hint is -1 without rows; the font height then gives an empty table room for two.
    const int rowHeight = std::max(totals_->sizeHintForRow(0), fontMetrics().height() + 4);
    totals_->setFixedHeight(totals_->header()->sizeHint().height() + rows * rowHeight +
                            2 * totals_->frameWidth() +
                            totals_->horizontalScrollBar()->sizeHint().height() + 2);
  }
  FitColumns();
  filling_ = false;
}

void UsageWindow::FitColumns() {
  for (int c = 0; c < ColumnCount; ++c) totals_->resizeColumnToContents(c);
}

void UsageWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // A new font or style changes the width of the texts, and the fixed columns do not follow by
  // themselves.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) FitColumns();
}

// Hidden only when the recorder runs and the store can be read. Running but unreadable shows just
// the reason, without the button; stopped and unreadable shows both sentences with a space
// between.
void UsageWindow::UpdateRecorderLine() {
  std::string why;
  const bool readable = source_->Readable(&why);
  const bool running = RecorderRunning(options_.stateFolder);
  if (running && readable) {
    recorderLine_->hide();
    return;
  }
  QString text =
      running ? QString() : QStringLiteral("The recorder is not running; shown is what it stored.");
  if (!readable) text += (text.isEmpty() ? QString() : QStringLiteral(" ")) + Q(why);
  recorderText_->setText(text);
  recorderButton_->setVisible(!running);
  recorderLine_->show();
}

// Runs the start on its own thread and goes on in the finished handler. starting_ is set for as
// long as that takes, so a second call does nothing.
void UsageWindow::StartRecorderClicked() {
  if (starting_) return;
  recorderButton_->setEnabled(false);
  recorderText_->setText(QStringLiteral("Starting the recorder"));
  // Shared by the thread and the handler, so neither depends on the other's lifetime. The handler
  // reads them after wait(), when the thread no longer writes, so no lock is needed.
  auto how = std::make_shared<QString>();
  auto started = std::make_shared<bool>(false);
  // The thread gets a copy of starter_ and never touches the window.
  starting_.reset(QThread::create([start = starter_, how, started] { *started = start(how.get()); }));
  // Delivered to this window's thread; dropped with the window.
  connect(starting_.get(), &QThread::finished, this, [this, how, started] {
    starting_->wait();  // finished is sent just before the thread ends
    // The handler was called by this thread object's own signal, so deletion is left to the event
    // loop. The release empties starting_, which allows the next start.
    starting_.release()->deleteLater();
    if (!*started) {
      recorderText_->setText(*how);
      recorderButton_->setEnabled(true);
      return;
    }
    recorderText_->setText(QStringLiteral("Starting the recorder (%1)").arg(*how));
    // The button stays disabled from here until startPoll_ ends.
    startPolls_ = 0;
    startPoll_.start();
  });
  starting_->start();
}

// Shows the stored allowance and start day of the selected interface and how much of it the
// current month has used, in and out together.
void UsageWindow::UpdateQuota() {
  const StoredInterface* sel = Selected();
  allowance_->setEnabled(sel != nullptr);
  startDay_->setEnabled(sel != nullptr);
  allowance_->setSuffix(units_ == ByteUnits::SI ? QStringLiteral(" GB") : QStringLiteral(" GiB"));
  if (!sel) {
    quotaBar_->setValue(0);
    quotaBar_->setFormat(QStringLiteral("No interface"));
    return;
  }
  const QuotaChoice c = ReadQuota(options_.quotaIniPath, sel->name, sel->mac);
  // Put back afterwards instead of cleared, so a call from within a fill would not lift that
  // fill's guard.
  const bool was = filling_;
  filling_ = true;
  allowance_->setValue(static_cast<double>(c.allowanceBytes) / UnitBytes(units_));
  startDay_->setValue(c.monthStartDay);
  filling_ = was;
  if (c.allowanceBytes == 0) {
    quotaBar_->setValue(0);
    quotaBar_->setFormat(QStringLiteral("No monthly allowance set"));
    return;
  }
  const Period month = BillingMonth(Now(), c.monthStartDay);
  const ByteSums s = source_->Sum(sel->id, month.fromUtc, month.toUtc);
  const uint64_t used = s.rx + s.tx;
  const double share = static_cast<double>(used) / static_cast<double>(c.allowanceBytes);
  // Capped before the cast, so a huge share still fits an int. With 45.67 GB used of 100 GB the
  // bar stands at 456 and the text says 45 %; with 125 GB the bar is full at 1000 while the text
  // says 125 %.
  quotaBar_->setValue(static_cast<int>(std::min(1000.0, share * 1000)));
  quotaBar_->setFormat(
      QStringLiteral("%1 of %2 this month (%3 %)")
          .arg(Q(FormatBytes(used, units_)), Q(FormatBytes(c.allowanceBytes, units_)))
          .arg(static_cast<int>(std::floor(share * 100))));
}

void UsageWindow::QuotaEdited() {
  const StoredInterface* sel = Selected();
  if (filling_ || !sel) return;
  QuotaChoice c;
  c.allowanceBytes = static_cast<uint64_t>(std::llround(allowance_->value() * UnitBytes(units_)));
  c.monthStartDay = startDay_->value();
  // The signal also comes when the focus merely passes through, so equal values are not written
  // again.
  if (c == ReadQuota(options_.quotaIniPath, sel->name, sel->mac)) return;
  try {
    WriteQuota(options_.quotaIniPath, sel->name, sel->mac, c);
  } catch (const EVornError& e) {
    // The bar carries the error until the next UpdateQuota writes over it.
    quotaBar_->setFormat(QString::fromUtf8(e.what()));
    return;
  }
  // The month columns depend on the start day, so the table is filled again too.
  FillTotals();
  UpdateQuota();
}

void UsageWindow::SetRange(GraphRange range) {
  range_ = range;
  for (int i = 0; i < kGraphRangeCount; ++i) ranges_[i]->setChecked(i == static_cast<int>(range));
  UpdateGraph(true);
}

// With reloadStored false the rows in stored_ are drawn again. That holds only while range and
// selection are unchanged, so whatever changes either passes true.
void UsageWindow::UpdateGraph(bool reloadStored) {
  const StoredInterface* sel = Selected();
  const int64_t now = Now();
  if (!sel) {
    stored_.clear();
    graph_->SetSeries(BuildSeries(range_, now, {}, {}), QString());
    return;
  }
  const RangeShape& shape = ShapeOf(range_);
  if (reloadStored) stored_ = source_->Rows(sel->id, shape.tier, StoredFrom(range_, now), now + 1);
  // Stays empty for the longer ranges, which are drawn from stored rows alone.
  std::vector<LiveSample> live;
  if (range_ == GraphRange::TenMinutes) live = sampler_.Samples(sel->name, sel->mac);
  graph_->SetSeries(BuildSeries(range_, now, stored_, live), Q(sel->name),
                    !reloadStored && range_ == GraphRange::TenMinutes);
}

// Samples whatever range is shown, so the last ten minutes are already there when the user
// switches to them.
void UsageWindow::LiveTick() {
  const int64_t now = Now();
  if (options_.liveSampling) sampler_.Sample(now);
  // The stored minutes come in once a minute; the live seconds every second.
  if (range_ == GraphRange::TenMinutes && isVisible()) UpdateGraph(now % 60 == 5);
}

}  // namespace vorn::usage
