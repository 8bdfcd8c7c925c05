#pragma once

// An IAdapterDisplay that keeps the grid in memory and records every write
// in order, so tests can check both the result and the sequence.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "monitor/adapter_display.h"

namespace vorn::test {

class RecordingDisplay : public IAdapterDisplay {
 public:
  int32_t rows = 7;
  std::map<std::pair<int32_t, int32_t>, std::string> cells;  // (col, row)
  std::map<TLabelId, std::string> labels;
  std::map<TGaugeId, std::pair<int32_t, int32_t>> gauges;  // (max, progress)
  std::vector<std::string> log;

  int32_t RowCount() const override { return rows; }
  void SetRowCount(int32_t n) override {
    rows = n;
    log.push_back("rows " + std::to_string(n));
  }
  void SetCell(int32_t col, int32_t row, const std::string& text) override {
    cells[{col, row}] = text;
    log.push_back("cell " + std::to_string(col) + "," + std::to_string(row) + "=" + text);
  }
  std::string Cell(int32_t col, int32_t row) const override {
    const auto it = cells.find({col, row});
    return it == cells.end() ? std::string() : it->second;
  }
  void SetLabel(TLabelId id, const std::string& text) override {
    labels[id] = text;
    log.push_back("label " + std::to_string(static_cast<int>(id)) + "=" + text);
  }
  void SetGaugeMax(TGaugeId id, int32_t v) override {
    gauges[id].first = v;
    log.push_back("max " + std::to_string(static_cast<int>(id)) + "=" + std::to_string(v));
  }
  void SetGaugeProgress(TGaugeId id, int32_t v) override {
    gauges[id].second = v;
    log.push_back("progress " + std::to_string(static_cast<int>(id)) + "=" + std::to_string(v));
  }
};

}  // namespace vorn::test
