// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The window "VORN Usage": a line when the recorder is not running, the
// totals of every interface, the monthly allowance of the selected one and
// the history graph of it over four ranges.

#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "usage/quota/quota_config.h"
#include "usage/window/graph_model.h"
#include "usage/window/live_sampler.h"
#include "usage/window/usage_source.h"
#include "usage/window/usage_units.h"

class QCheckBox;
class QThread;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTreeWidget;
class QTreeWidgetItem;

namespace vorn::usage {

class UsageGraph;

struct UsageWindowOptions {
  std::string stateFolder;  // where recorder.lock is
  std::string quotaIniPath;
  // The clock (Unix seconds); the system's unless a test sets one.
  std::function<int64_t()> now;
  // Reads the interface table once a second for the last ten minutes.
  bool liveSampling = true;
  // The first reading of the interface table waits for the first paint:
  // only the ten-minute range, which is not the one shown first, draws it.
  bool sampleAfterFirstPaint = false;
};

class UsageWindow : public QWidget {
  Q_OBJECT

 public:
  UsageWindow(std::unique_ptr<IUsageSource> source, UsageWindowOptions options,
              QWidget* parent = nullptr);
  ~UsageWindow() override;

  // Reads the totals, the recorder's state and the graph again.
  void Reload();
  bool Loaded() const { return loaded_; }
  void SetRange(GraphRange range);
  GraphRange Range() const { return range_; }
  // Selects the row of that interface (false when it is not listed).
  bool SelectInterface(const QString& name);
  QString SelectedInterface() const;

  UsageGraph* Graph() const { return graph_; }
  QTreeWidget* Totals() const { return totals_; }
  LiveSampler& Sampler() { return sampler_; }
  // Test seam: the recorder's start, the system's by default.
  void SetRecorderStarter(std::function<bool(QString*)> start) { starter_ = std::move(start); }

  // Column texts of the totals.
  enum Column {
    ColName,
    ColTodayIn,
    ColTodayOut,
    ColYesterdayIn,
    ColYesterdayOut,
    ColMonthIn,
    ColMonthOut,
    ColLastMonthIn,
    ColLastMonthOut,
    ColSince,
    ColumnCount
  };

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void BuildUi();
  void FillTotals();
  void FitColumns();
  void UpdateRecorderLine();
  void UpdateQuota();
  void UpdateGraph(bool reloadStored);
  void LiveTick();
  void SampleFirst();
  void QuotaEdited();
  void StartRecorderClicked();
  const StoredInterface* Selected() const;
  int64_t Now() const;

  std::unique_ptr<IUsageSource> source_;
  UsageWindowOptions options_;
  std::vector<StoredInterface> interfaces_;
  std::vector<StoredRow> stored_;  // the graph's rows of the current range
  GraphRange range_ = GraphRange::Day;
  ByteUnits units_ = ByteUnits::SI;
  LiveSampler sampler_;
  std::function<bool(QString*)> starter_;
  // The start runs here: systemd may take seconds to say how it went, and
  // the window must not stop answering meanwhile.
  std::unique_ptr<QThread> starting_;

  QWidget* recorderLine_ = nullptr;
  QLabel* recorderText_ = nullptr;
  QPushButton* recorderButton_ = nullptr;
  QTreeWidget* totals_ = nullptr;
  QCheckBox* showVirtual_ = nullptr;
  QComboBox* unitsBox_ = nullptr;
  QDoubleSpinBox* allowance_ = nullptr;
  QSpinBox* startDay_ = nullptr;
  QProgressBar* quotaBar_ = nullptr;
  QLabel* quotaText_ = nullptr;
  QPushButton* ranges_[kGraphRangeCount] = {};
  UsageGraph* graph_ = nullptr;
  QTimer liveTimer_, reloadTimer_, startPoll_;
  int startPolls_ = 0;
  bool filling_ = false;
  bool loaded_ = false;
  bool sampled_ = false;
};

}  // namespace vorn::usage
