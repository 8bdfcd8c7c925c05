// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractTableModel>
#include <QTableView>
#include <QTimer>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/adapter_display.h"

namespace vorn {

// The cells of the adapter grid: row 0 is the header row (shown by the
// view's header, so it stays in place while the rows scroll), rows 1.. the
// interfaces. Texts are kept as the accounting writes them, a row's nine
// back to back in one string, and turned into QStrings only for the cells
// being painted; changed rows are announced to the view once per turn of
// the event loop, not once per cell.
class TMibGridModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int kColumns = kGridColumns;

  explicit TMibGridModel(QObject* parent = nullptr);

  // Grid rows, header row included (at least 1).
  int32_t GridRowCount() const { return static_cast<int32_t>(rows_.size()) + 1; }
  void SetGridRowCount(int32_t rows);
  std::string Cell(int32_t col, int32_t row) const;
  // Cells outside the grid are ignored.
  void SetCell(int32_t col, int32_t row, const std::string& text);

  // Sends the pending change notices now (the view repaints what it shows).
  void Flush();

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation,
                      int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  // One allocation per row, not one per long cell: a grid of a thousand
  // interfaces stays resident all the time.
  struct Row {
    std::string texts;                     // the cells, left to right
    std::array<uint32_t, kColumns> end{};  // where each cell's text ends in texts
    std::string_view Text(int col) const;
    void SetText(int col, std::string_view text);
  };
  std::array<std::string, kColumns> header_;
  std::vector<Row> rows_;
  int dirtyFirst_ = -1, dirtyLast_ = -1;  // model rows changed since the last flush
  bool headerDirty_ = false;
  QTimer flushTimer_;

  void MarkDirty(int modelRow);
};

// The string grid: whole-row selection, no editing, column widths dragged
// in the header row, the current row kept as a grid row number.
class TStringGrid : public QTableView {
  Q_OBJECT

 public:
  explicit TStringGrid(QWidget* parent = nullptr);

  TMibGridModel* Model() const { return model_; }

  int32_t RowCount() const { return model_->GridRowCount(); }
  void SetRowCount(int32_t rows) { model_->SetGridRowCount(rows); }
  std::string Cell(int32_t col, int32_t row) const { return model_->Cell(col, row); }
  void SetCell(int32_t col, int32_t row, const std::string& text) {
    model_->SetCell(col, row, text);
  }

  // The current grid row; 0 (the header row) when no data row is current.
  int32_t Row() const;
  // Throws EVornError("Grid index out of range") for a row not in the grid.
  void SetRow(int32_t row);

  void SetColWidth(int col, int width);
  int ColWidth(int col) const;

 private:
  TMibGridModel* model_;
};

}  // namespace vorn
