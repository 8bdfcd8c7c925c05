// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <iterator>
#include <string>

namespace vorn {

// The six compact labels, in the order the update pass writes them.
enum class TLabelId { CurrentIn, PeakIn, AvgIn, CurrentOut, PeakOut, AvgOut };

// Gauge1 shows the inbound rate, Gauge2 the outbound one.
enum class TGaugeId { In, Out };

// The adapter grid's columns, left to right.
enum TGridColumn : int32_t {
  colAdapter,
  colMAC,
  colIP,
  colKbpsIn,
  colPeakIn,
  colAvgIn,
  colKbpsOut,
  colPeakOut,
  colAvgOut,
  kGridColumns
};

// Their captions in the header row.
inline constexpr const char* kGridHeaders[] = {"Adapter",  "MAC-address",  "IP-Address",
                                               "kbps in",  "Peak in/sec",  "Avg. in/sec",
                                               "kbps out", "Peak out/sec", "Avg. out/sec"};
static_assert(std::size(kGridHeaders) == kGridColumns, "one caption per grid column");

// What the accounting writes to: the adapter grid (row 0 is the header),
// the compact labels and the two gauges. The main window implements it;
// tests record the writes.
// The grid has kGridColumns columns and RowCount() rows, at least one. A
// cell outside it, or a row count below 1, is a fault of the caller, not a
// write to drop: the in-memory displays throw std::out_of_range.
class IAdapterDisplay {
 public:
  virtual ~IAdapterDisplay() = default;

  virtual int32_t RowCount() const = 0;
  virtual void SetRowCount(int32_t rows) = 0;
  virtual void SetCell(int32_t col, int32_t row, const std::string& text) = 0;
  virtual std::string Cell(int32_t col, int32_t row) const = 0;

  virtual void SetLabel(TLabelId label, const std::string& text) = 0;
  virtual void SetGaugeMax(TGaugeId gauge, int32_t value) = 0;
  virtual void SetGaugeProgress(TGaugeId gauge, int32_t value) = 0;
};

}  // namespace vorn
