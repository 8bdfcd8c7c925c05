// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// An IAdapterDisplay that only keeps what was written: the grid as a vector
// of cells, the six labels and the two gauges. For tools and benchmarks that
// run the accounting without a window.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "monitor/accounting.h"
#include "monitor/adapter_display.h"

namespace vorn {

class MemoryDisplay : public IAdapterDisplay {
 public:
  struct Gauge {
    int32_t max = 0;
    int32_t progress = 0;
  };

  // A grid of kGridColumns columns and one (header) row.
  MemoryDisplay();

  int32_t RowCount() const override { return rows_; }
  // Keeps the cells of the rows that remain; new rows start empty. A count
  // below 1 is refused (std::out_of_range).
  void SetRowCount(int32_t rows) override;
  // A cell outside the grid is a fault of the caller: std::out_of_range.
  void SetCell(int32_t col, int32_t row, const std::string& text) override;
  std::string Cell(int32_t col, int32_t row) const override;
  // The same text without a copy; valid until the cell or the grid changes.
  const std::string& CellText(int32_t col, int32_t row) const;

  void SetLabel(TLabelId label, const std::string& text) override;
  void SetGaugeMax(TGaugeId gauge, int32_t value) override;
  void SetGaugeProgress(TGaugeId gauge, int32_t value) override;

  const std::string& Label(TLabelId label) const;
  const Gauge& GaugeValues(TGaugeId gauge) const;

 private:
  std::size_t At(int32_t col, int32_t row) const;

  int32_t rows_ = 1;
  std::vector<std::string> cells_;  // row-major, kGridColumns per row
  std::array<std::string, 6> labels_;
  std::array<Gauge, 2> gauges_;
};

}  // namespace vorn
