// SPDX-License-Identifier: GPL-3.0-or-later
// The grid's cells: every text comes back as written whatever was written
// before it or beside it, rows kept or dropped as the count changes, and the
// view told which rows changed.

#include <QSignalSpy>
#include <QtTest>
#include <string>
#include <vector>

#include "monitor/tipform_grid.h"

using namespace vorn;

namespace {
// Cell texts of every length class: empty, short, past the short-string
// size, long enough to need a larger row.
const std::vector<std::string> kTexts = {
    "", "7", "eth0", "36-AB-4A-30-E2-EC", " 10.  0.  0.  1", std::string(300, 'n'), "H\xC3\xA9llo"};
}  // namespace

class TestTipformGrid : public QObject {
  Q_OBJECT

 private slots:
  void cellsKeepTheirTexts_data();
  void cellsKeepTheirTexts();
  void rowCountKeepsOrDropsRows();
  void changedRowsAnnouncedOnce();
};

void TestTipformGrid::cellsKeepTheirTexts_data() {
  QTest::addColumn<int>("seed");
  for (int seed = 1; seed <= 6; ++seed) QTest::addRow("writes %d", seed) << seed;
}

// Random writes of every length into every column, checked against a plain
// copy after each one: a cell's text never spills into its neighbours.
void TestTipformGrid::cellsKeepTheirTexts() {
  QFETCH(int, seed);
  TMibGridModel model;
  model.SetGridRowCount(4);
  std::vector<std::vector<std::string>> want(4, std::vector<std::string>(kGridColumns));
  QRandomGenerator rng(static_cast<quint32>(seed));
  for (int step = 0; step < 400; ++step) {
    const int row = static_cast<int>(rng.bounded(4u));
    const int col = static_cast<int>(rng.bounded(static_cast<quint32>(kGridColumns)));
    const std::string& text = kTexts[rng.bounded(static_cast<quint32>(kTexts.size()))];
    model.SetCell(col, row, text);
    want[row][col] = text;
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < kGridColumns; ++c) {
        QCOMPARE(model.Cell(c, r), want[r][c]);
        if (r == 0) continue;
        QCOMPARE(model.data(model.index(r - 1, c), Qt::DisplayRole).toString(),
                 QString::fromStdString(want[r][c]));
      }
  }
  QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QString::fromStdString(want[0][0]));
  // Outside the grid: nothing written, nothing read.
  model.SetCell(kGridColumns, 1, "x");
  model.SetCell(0, 4, "x");
  QCOMPARE(model.Cell(kGridColumns, 1), std::string());
  QCOMPARE(model.Cell(0, 4), std::string());
  QCOMPARE(model.Cell(-1, 1), std::string());
}

void TestTipformGrid::rowCountKeepsOrDropsRows() {
  TMibGridModel model;
  QCOMPARE(model.GridRowCount(), 1);
  model.SetGridRowCount(3);
  model.SetCell(colMAC, 1, "36-AB-4A-30-E2-EC");
  model.SetCell(colAvgOut, 2, "12345");
  model.SetGridRowCount(2);
  QCOMPARE(model.rowCount(), 1);
  QCOMPARE(model.Cell(colMAC, 1), std::string("36-AB-4A-30-E2-EC"));
  model.SetGridRowCount(3);  // a row added again starts empty
  for (int c = 0; c < kGridColumns; ++c) QCOMPARE(model.Cell(c, 2), std::string());
  model.SetGridRowCount(0);  // the header row always stays
  QCOMPARE(model.GridRowCount(), 1);
}

void TestTipformGrid::changedRowsAnnouncedOnce() {
  TMibGridModel model;
  model.SetGridRowCount(6);
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  model.SetCell(colKbpsIn, 4, "10");
  model.SetCell(colKbpsIn, 2, "20");
  model.SetCell(colAdapter, 4, "eth0");
  model.Flush();
  QCOMPARE(changed.count(), 1);
  QCOMPARE(changed[0][0].value<QModelIndex>().row(), 1);
  QCOMPARE(changed[0][1].value<QModelIndex>().row(), 3);
  // The same text again is no change.
  model.SetCell(colKbpsIn, 2, "20");
  model.Flush();
  QCOMPARE(changed.count(), 1);
}

QTEST_MAIN(TestTipformGrid)
#include "test_tipform_grid.moc"
