// SPDX-License-Identifier: GPL-3.0-or-later
#include "monitor/tipform_grid.h"

#include <QBrush>
#include <QHeaderView>
#include <QScrollBar>
#include <algorithm>

#include "common/vorn_error.h"

namespace vorn {

// Holds the grid's cell texts and feeds them to the table view, whose grid row numbers run one
// ahead of the model's rows. Writes go through SetCell, which stores the text, widens one pending
// range and starts a zero-interval timer; Flush then announces the whole range at once, and the
// view asks data for what it paints. Row count changes bypass that timer and notify the view
// immediately, so the pending range has to be trimmed along with the rows.
TMibGridModel::TMibGridModel(QObject* parent) : QAbstractTableModel(parent) {
  flushTimer_.setSingleShot(true);
  flushTimer_.setInterval(0);
  connect(&flushTimer_, &QTimer::timeout, this, &TMibGridModel::Flush);
}

void TMibGridModel::SetGridRowCount(int32_t rows) {
  const int wanted = std::max<int32_t>(rows, 1) - 1;
  const int have = static_cast<int>(rows_.size());
  if (wanted > have) {
    // Both ends are inclusive: growing from 3 data rows to 5 inserts 3..4. The resize must stay
    // between the begin and end calls, or the view's row bookkeeping stops matching the model.
    beginInsertRows({}, have, wanted - 1);
    rows_.resize(wanted);
    endInsertRows();
  } else if (wanted < have) {
    beginRemoveRows({}, wanted, have - 1);
    rows_.resize(wanted);
    endRemoveRows();
    // Pending notices must not name removed rows. With 3..7 pending, a cut to 5 rows leaves 3..4;
    // a cut to 2 rows puts the last below the first, so nothing stays pending.
    dirtyLast_ = std::min(dirtyLast_, wanted - 1);
    if (dirtyLast_ < dirtyFirst_) dirtyFirst_ = dirtyLast_ = -1;
  }
}

// The view points into texts and is good only until the row is next changed.
std::string_view TMibGridModel::Row::Text(int col) const {
  const uint32_t begin = col == 0 ? 0 : end[col - 1];
  return std::string_view(texts).substr(begin, end[col] - begin);
}

void TMibGridModel::Row::SetText(int col, std::string_view text) {
  const uint32_t begin = col == 0 ? 0 : end[col - 1];
  const uint32_t old = end[col] - begin;
  texts.replace(begin, old, text);
  const auto now = static_cast<uint32_t>(text.size());
  // Every later cell shifts by the change in length. With ends 2, 5, 6, writing one character over
  // the middle cell's three gives 2, 3, 4.
  for (int c = col; c < kColumns; ++c) end[c] = end[c] - old + now;
}

std::string TMibGridModel::Cell(int32_t col, int32_t row) const {
  // A row equal to rows_.size() is valid, because grid row n is stored at rows_[n - 1].
  if (col < 0 || col >= kColumns || row < 0 || row > static_cast<int32_t>(rows_.size())) return {};
  return row == 0 ? header_[col] : std::string(rows_[row - 1].Text(col));
}

void TMibGridModel::SetCell(int32_t col, int32_t row, const std::string& text) {
  if (col < 0 || col >= kColumns || row < 0 || row > static_cast<int32_t>(rows_.size())) return;
  if (row == 0) {
    header_[col] = text;
    headerDirty_ = true;
    if (!flushTimer_.isActive()) flushTimer_.start();
    return;
  }
  Row& cells = rows_[row - 1];
  // Rewriting the same text costs no notice and no repaint.
  if (cells.Text(col) == text) return;
  cells.SetText(col, text);
  MarkDirty(row - 1);
}

void TMibGridModel::MarkDirty(int modelRow) {
  if (dirtyFirst_ < 0) {
    dirtyFirst_ = dirtyLast_ = modelRow;
  } else {
    // One range covers all changes: rows 2 and 9 give 2..9, including the unchanged rows between.
    dirtyFirst_ = std::min(dirtyFirst_, modelRow);
    dirtyLast_ = std::max(dirtyLast_, modelRow);
  }
  if (!flushTimer_.isActive()) flushTimer_.start();
}

void TMibGridModel::Flush() {
  flushTimer_.stop();
  if (headerDirty_) {
    headerDirty_ = false;
    emit headerDataChanged(Qt::Horizontal, 0, kColumns - 1);
  }
  if (dirtyFirst_ >= 0) {
    const int first = dirtyFirst_, last = dirtyLast_;
    // Cleared before the signal, so that a cell written by a slot during it is marked for the next
    // flush and not lost.
    dirtyFirst_ = dirtyLast_ = -1;
    emit dataChanged(index(first, 0), index(last, kColumns - 1), {Qt::DisplayRole});
  }
}

int TMibGridModel::rowCount(const QModelIndex& parent) const {
  // A table has no child rows, so a valid parent gets 0.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TMibGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant TMibGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  if (role == Qt::DisplayRole) {
    const std::string_view text = rows_[index.row()].Text(index.column());
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  }
  return {};
}

QVariant TMibGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= kColumns) return {};
  if (role == Qt::DisplayRole) return QString::fromStdString(header_[section]);
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
  return {};
}

Qt::ItemFlags TMibGridModel::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

TStringGrid::TStringGrid(QWidget* parent) : QTableView(parent), model_(new TMibGridModel(this)) {
  setModel(model_);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Tab moves on to the next control instead of from cell to cell.
  setTabKeyNavigation(false);
  setShowGrid(true);
  setWordWrap(false);
  setTextElideMode(Qt::ElideNone);  // cells clip, as the columns are dragged narrower
  setCornerButtonEnabled(false);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

  QHeaderView* vh = verticalHeader();
  vh->hide();
  vh->setMinimumSectionSize(1);
  vh->setDefaultSectionSize(18);
  vh->setSectionResizeMode(QHeaderView::Fixed);

  QHeaderView* hh = horizontalHeader();
  hh->setMinimumSectionSize(1);
  hh->setDefaultSectionSize(63);
  hh->setSectionResizeMode(QHeaderView::Interactive);
  hh->setSectionsClickable(false);
  hh->setHighlightSections(false);
  hh->setStretchLastSection(false);
  hh->setFixedHeight(18);
  hh->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

  // The window's context menu serves the whole grid.
  horizontalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
  verticalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
}

int32_t TStringGrid::Row() const {
  const QModelIndex cur = currentIndex();
  return cur.isValid() ? cur.row() + 1 : 0;
}

void TStringGrid::SetRow(int32_t row) {
  if (row < 0 || row >= RowCount()) throw EVornError("Grid index out of range");
  if (row == Row()) return;
  if (row == 0) {
    // Drops the current index as well as the selection, so Row() returns 0 afterwards.
    selectionModel()->clear();
    return;
  }
  // Keeps the current column; without a current cell column() is -1, which becomes 0.
  const QModelIndex idx = model_->index(row - 1, std::max(currentIndex().column(), 0));
  selectionModel()->setCurrentIndex(
      idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  scrollTo(idx);
}

void TStringGrid::SetColWidth(int col, int width) {
  horizontalHeader()->resizeSection(col, width);
}

int TStringGrid::ColWidth(int col) const {
  return horizontalHeader()->sectionSize(col);
}

}  // namespace vorn
