// SPDX-License-Identifier: GPL-3.0-or-later
#include "monitor/memory_display.h"

#include <stdexcept>

namespace vorn {

// One row's worth of empty cells, matching the initial rows_ of 1, so the header row can be
// written before any SetRowCount.
MemoryDisplay::MemoryDisplay() : cells_(kGridColumns) {}

void MemoryDisplay::SetRowCount(int32_t rows) {
  if (rows < 1) throw std::out_of_range("grid row count below 1");
  rows_ = rows;
  // Rows lie one after another and the column count is fixed, so resizing at the tail leaves the
  // index of each remaining cell unchanged.
  cells_.resize(static_cast<std::size_t>(rows) * kGridColumns);
}

// Both coordinates are checked, not just the resulting index: column kGridColumns of row 0 would
// otherwise land on column 0 of row 1.
std::size_t MemoryDisplay::At(int32_t col, int32_t row) const {
  if (col < 0 || col >= kGridColumns || row < 0 || row >= rows_)
    throw std::out_of_range("grid cell outside the grid");
  return static_cast<std::size_t>(row) * kGridColumns + static_cast<std::size_t>(col);
}

void MemoryDisplay::SetCell(int32_t col, int32_t row, const std::string& text) {
  cells_[At(col, row)] = text;
}

std::string MemoryDisplay::Cell(int32_t col, int32_t row) const {
  return cells_[At(col, row)];
}

const std::string& MemoryDisplay::CellText(int32_t col, int32_t row) const {
  return cells_[At(col, row)];
}

void MemoryDisplay::SetLabel(TLabelId label, const std::string& text) {
  // at() throws std::out_of_range for a label value beyond the array.
  labels_.at(static_cast<std::size_t>(label)) = text;
}

void MemoryDisplay::SetGaugeMax(TGaugeId gauge, int32_t value) {
  gauges_.at(static_cast<std::size_t>(gauge)).max = value;
}

// Stored as given, with no clamping against max.
void MemoryDisplay::SetGaugeProgress(TGaugeId gauge, int32_t value) {
  gauges_.at(static_cast<std::size_t>(gauge)).progress = value;
}

const std::string& MemoryDisplay::Label(TLabelId label) const {
  return labels_.at(static_cast<std::size_t>(label));
}

const MemoryDisplay::Gauge& MemoryDisplay::GaugeValues(TGaugeId gauge) const {
  return gauges_.at(static_cast<std::size_t>(gauge));
}

}  // namespace vorn
