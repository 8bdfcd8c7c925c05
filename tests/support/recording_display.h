// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The in-memory display with every write also recorded in order, so tests
// can check both the result and the sequence. Being a MemoryDisplay, it
// refuses a write outside the grid as every display must.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "monitor/memory_display.h"

namespace vorn::test {

class RecordingDisplay : public MemoryDisplay {
 public:
  // What was written to the labels and gauges (absent: never written).
  std::map<TLabelId, std::string> labels;
  std::map<TGaugeId, std::pair<int32_t, int32_t>> gauges;  // (max, progress)
  std::vector<std::string> log;

  // Seven rows until the accounting sets its own count; not logged.
  RecordingDisplay() { MemoryDisplay::SetRowCount(7); }

  // A cell as if an earlier pass had written it; not logged.
  void Preset(int32_t col, int32_t row, const std::string& text) {
    MemoryDisplay::SetCell(col, row, text);
  }

  void SetRowCount(int32_t n) override {
    MemoryDisplay::SetRowCount(n);
    log.push_back("rows " + std::to_string(n));
  }
  void SetCell(int32_t col, int32_t row, const std::string& text) override {
    MemoryDisplay::SetCell(col, row, text);
    log.push_back("cell " + std::to_string(col) + "," + std::to_string(row) + "=" + text);
  }
  void SetLabel(TLabelId id, const std::string& text) override {
    MemoryDisplay::SetLabel(id, text);
    labels[id] = text;
    log.push_back("label " + std::to_string(static_cast<int>(id)) + "=" + text);
  }
  void SetGaugeMax(TGaugeId id, int32_t v) override {
    MemoryDisplay::SetGaugeMax(id, v);
    gauges[id].first = v;
    log.push_back("max " + std::to_string(static_cast<int>(id)) + "=" + std::to_string(v));
  }
  void SetGaugeProgress(TGaugeId id, int32_t v) override {
    MemoryDisplay::SetGaugeProgress(id, v);
    gauges[id].second = v;
    log.push_back("progress " + std::to_string(static_cast<int>(id)) + "=" + std::to_string(v));
  }
};

}  // namespace vorn::test
