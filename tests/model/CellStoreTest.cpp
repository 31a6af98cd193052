/*
 * Exercises the in-memory cell store through its public calls. TSpreadSheetCells holds rows by
 * position, and each row's Cols holds cells by column; RowCount, ColCount and Count follow the
 * highest place stored. The tests check that SetCellValue, which takes the column before the row,
 * fills the rows below a new cell with empty holes. They also check that reads past the counts
 * return nothing while negative or over-limit places throw EListError, that any order of arrival
 * leaves rows and columns sorted, and that only rows in use appear in StoredRows. TSpreadSheets
 * captions and TVoRange::Assign close the file.
 */
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "model/VoCells.h"

using namespace gridlark;

TEST(CellStore, StoringACellCreatesRowsAndHolesAndSetsTheCounts) {
  TSpreadSheetCells cells;
  EXPECT_EQ(cells.RowCount, 0);
  // An unassigned Variant and a Null one both count as no value, so neither call stores a cell or
  // a row.
  cells.SetCellValue(5, 5, Variant(), taLeftJustify, 0, ictEmpty);
  cells.SetCellValue(5, 5, Variant::Null(), taLeftJustify, 0, ictEmpty);
  EXPECT_EQ(cells.Count(), 0);
  EXPECT_EQ(cells.RowCount, 0);

  // Column 2, row 3 makes rows 0 to 3 exist, so Count and RowCount become 4 and ColCount becomes 2
  // + 1 = 3; rows 0 to 2 are holes whose Index still matches their position.
  cells.SetCellValue(2, 3, Variant(u"x"), taRightJustify, 7, ictString);
  EXPECT_EQ(cells.Count(), 4);
  EXPECT_EQ(cells.RowCount, 4);
  EXPECT_EQ(cells.ColCount, 3);
  for (int r = 0; r < 4; ++r) EXPECT_EQ(cells.Items(r).Index, r);
  // The row's own column count also runs to its highest column plus one, though it holds a single
  // cell.
  EXPECT_EQ(cells.Items(3).Cols.Count(), 3);
  // GetCell also takes (column, row): a hole and a column past the end both give nullptr, a row
  // past RowCount gives a Null value, and only a negative place throws.
  EXPECT_EQ(cells.GetCell(0, 3), nullptr);
  EXPECT_EQ(cells.GetCell(7, 3), nullptr);
  EXPECT_TRUE(cells.GetCellValue(0, 9).IsNull());
  EXPECT_THROW(cells.GetCell(0, -1), EListError);

  // Replacing keeps the same cell object and takes every field.
  TVoxCell* cell = cells.GetCell(2, 3);
  ASSERT_NE(cell, nullptr);
  cells.SetCellValue(2, 3, Variant(int32_t(9)), taCenter, 1, ictInteger);
  EXPECT_EQ(cells.GetCell(2, 3), cell);
  EXPECT_EQ(cell->Value.Integer(), 9);
  EXPECT_EQ(cell->Alignment, taCenter);
  EXPECT_EQ(cell->FormatIndex, 1);
  EXPECT_EQ(cell->CellType, ictInteger);

  // An empty string is a value.
  cells.SetCellValue(4, 6, Variant(u""), taLeftJustify, 0, ictString);
  // Column 4, row 6 gives RowCount 6 + 1 = 7 and ColCount 4 + 1 = 5, which only happens if the
  // empty text was stored.
  EXPECT_EQ(cells.RowCount, 7);
  EXPECT_EQ(cells.ColCount, 5);
}

TEST(CellStore, CellsArriveInAnyColumnOrder) {
  TSpreadSheetCols cols;
  // Column 1 is put twice; Put returns the cell at that column, creating it on first use, and the
  // value is written through it.
  for (int c : {5, 1, 9, 3, 1, 0}) cols.Put(c).Value = Variant(int32_t(c));
  // Count is the highest column 9 plus one, while Entries lists only the five distinct columns,
  // ascending whatever the order of arrival.
  EXPECT_EQ(cols.Count(), 10);
  std::vector<int> order;
  for (const auto& e : cols.Entries()) order.push_back(e.Col);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 3, 5, 9}));
  // Columns 10 and 11, past Count, are checked along with the gaps; all give nullptr.
  for (int c = 0; c < 12; ++c) {
    const TVoxCell* cell = cols.GetCell(c);
    if (c == 0 || c == 1 || c == 3 || c == 5 || c == 9) {
      ASSERT_NE(cell, nullptr) << c;
      EXPECT_EQ(cell->Value.Integer(), c);
    } else {
      EXPECT_EQ(cell, nullptr) << c;
    }
  }
}

// Cells put in any order, some of them again, leave the same store as a
// map of the last value put at each place.
TEST(CellStore, AnyOrderOfArrivalGivesTheSameStore) {
  // The first letter of the name picks how places are generated.
  for (const char* order : {"ascending", "descending", "shuffled"}) {
    TSpreadSheetCells cells;
    std::map<std::pair<int, int>, int> expected;
    uint32_t seed = 12345;
    for (int i = 0; i < 20000; ++i) {
      int row, col;
      if (order[0] == 'a') {
        // Ascending fills 500 rows of 40 columns row by row; i = 41 goes to row 1, column 1.
        row = i / 40, col = i % 40;
      } else if (order[0] == 'd') {
        // Descending walks the same 20000 places from row 499, column 39 back to row 0, column 0.
        row = 499 - i / 40, col = 39 - i % 40;
      } else {
        // A linear congruential step that wraps in uint32_t; the 20000 draws fall on at most 300 ×
        // 50 = 15000 places.
        seed = seed * 1103515245 + 12345;
        row = int(seed >> 8) % 300, col = int(seed >> 20) % 50;  // many places put again
      }
      cells.SetCellValue(col, row, Variant(int32_t(i)), taLeftJustify, 0, ictInteger);
      // The map keeps only the last value put at each place, matching the replace-in-place rule of
      // the first test.
      expected[{row, col}] = i;
      if (i == 10000) {
        // Reading in the middle of the load sees every cell put so far.
        for (const auto& [place, value] : expected)
          ASSERT_EQ(cells.GetCellValue(place.second, place.first).Integer(), value) << order;
      }
    }
    std::map<std::pair<int, int>, int> stored;
    int lastPosition = -1;
    // StoredRows and StoredPositions run in parallel: positions must rise strictly, and so must
    // the columns within each row.
    for (size_t i = 0; i < cells.StoredRows().size(); ++i) {
      const TSpreadSheetRow& row = cells.StoredRows()[i];
      EXPECT_GT(cells.StoredPositions()[i], lastPosition) << order;
      lastPosition = cells.StoredPositions()[i];
      int lastCol = -1;
      for (const auto& e : row.Cols.Entries()) {
        EXPECT_GT(e.Col, lastCol) << order;
        lastCol = e.Col;
        stored[{row.Index, e.Col}] = e.Cell.Value.Integer();
      }
    }
    // Equality of the whole map shows no cell was lost, duplicated or added.
    EXPECT_EQ(stored, expected) << order;
  }
  // Rows deleted after rows arrived out of order keep the others in place.
  TSpreadSheetCells cells;
  for (int r : {9, 3, 7, 1}) cells.SetCellValue(0, r, Variant(int32_t(r)), taLeftJustify, 0, ictInteger);
  // Position 2 is a hole here; deleting it shifts the rows at 3, 7 and 9 down by one while row 1
  // stays.
  cells.DeleteRow(2);
  EXPECT_EQ(cells.GetCellValue(0, 6).Integer(), 7);
  EXPECT_EQ(cells.GetCellValue(0, 1).Integer(), 1);
  cells.SetCellValue(0, 0, Variant(int32_t(0)), taLeftJustify, 0, ictInteger);
  // Putting at row 0 inserts a new first row; the others sit at 1, 3 − 1 = 2, 7 − 1 = 6 and 9 − 1
  // = 8.
  EXPECT_EQ((std::vector<int32_t>(cells.StoredPositions().begin(), cells.StoredPositions().end())),
            (std::vector<int32_t>{0, 1, 2, 6, 8}));
  EXPECT_EQ(cells.StoredRows()[3].Index, 7);  // moved down, not renumbered
}

TEST(CellStore, FarPositionsCostNoMemoryBeyondTheStoreLimits) {
  TSpreadSheetCells cells;
  // The highest allowed column gives ColCount kMaxStoreCols while the row keeps one entry, so a
  // far column costs one entry, not a run of holes.
  cells.SetCellValue(kMaxStoreCols - 1, 0, Variant(u"far"), taLeftJustify, 0, ictString);
  EXPECT_EQ(cells.ColCount, kMaxStoreCols);
  EXPECT_EQ(cells.Items(0).Cols.Entries().size(), 1u);
  // One column or row past the limits, or a negative row, throws; the failed calls leave Count at
  // 1.
  EXPECT_THROW(cells.SetCellValue(kMaxStoreCols, 0, Variant(u"x"), taLeftJustify, 0, ictString), EListError);
  EXPECT_THROW(cells.SetCellValue(0, kMaxStoreRows, Variant(u"x"), taLeftJustify, 0, ictString), EListError);
  EXPECT_THROW(cells.SetCellValue(0, -1, Variant(u"x"), taLeftJustify, 0, ictString), EListError);
  EXPECT_EQ(cells.Count(), 1);
  // EnsureRow at kMaxStoreRows returns that number without throwing and without changing Count.
  EXPECT_EQ(cells.EnsureRow(kMaxStoreRows), kMaxStoreRows);
  EXPECT_EQ(cells.Count(), 1);
}

TEST(CellStore, OnlyUsedRowsTakeMemory) {
  TSpreadSheetCells cells;
  // Row 65535 comes first, then row 7: the counts cover all 65536 rows but only two rows are
  // stored, kept in position order so row 7 is first.
  cells.SetCellValue(0, 65535, Variant(u"last"), taLeftJustify, 0, ictString);
  cells.SetCellValue(1, 7, Variant(u"early"), taLeftJustify, 0, ictString);
  EXPECT_EQ(cells.Count(), 65536);
  EXPECT_EQ(cells.RowCount, 65536);
  ASSERT_EQ(cells.StoredRows().size(), 2u);
  EXPECT_EQ(cells.StoredPositions()[0], 7);
  EXPECT_EQ(cells.StoredRows()[1].Index, 65535);
  // FindRow returns nullptr for a hole rather than creating the row.
  EXPECT_EQ(cells.FindRow(100), nullptr);
  // A row height stores its row without changing the shown counts.
  cells.EnsureRow(70000);
  cells.Items(70000).Height = 300;
  EXPECT_EQ(cells.RowCount, 65536);
  EXPECT_EQ(cells.StoredRows().size(), 3u);
  // Items reaches row 70000 once EnsureRow has made it, but row 70001, neither stored nor counted,
  // throws.
  EXPECT_THROW(cells.Items(70001), EListError);
}

TEST(CellStore, DeleteAndClear) {
  TSpreadSheetCells cells;
  cells.SetCellValue(0, 2, Variant(int32_t(1)), taLeftJustify, 0, ictInteger);
  // Deleting hole row 0 moves the cell from row 2 to row 1 and leaves two rows.
  cells.DeleteRow(0);
  EXPECT_EQ(cells.Count(), 2);
  EXPECT_EQ(cells.GetCellValue(0, 1).Integer(), 1);
  EXPECT_EQ(cells.Items(1).Index, 2);  // moved down, not renumbered
  // Only rows 0 and 1 remain, so row 2 cannot be deleted.
  EXPECT_THROW(cells.DeleteRow(2), EListError);
  cells.AutoDimensions = false;
  // Clear empties the store but keeps the AutoDimensions setting.
  cells.Clear();
  EXPECT_EQ(cells.Count(), 0);
  EXPECT_EQ(cells.RowCount, 0);
  EXPECT_FALSE(cells.AutoDimensions);
}

TEST(CellStore, SheetsGetDefaultCaptions) {
  TSpreadSheets sheets;
  // A negative index reaches the first sheet; asking for index 2 creates sheets 0 to 2, each named
  // Sheet plus its index plus one.
  EXPECT_EQ(sheets.GetSheet(-4).Caption, u"Sheet1");
  EXPECT_EQ(sheets.GetSheet(2).Caption, u"Sheet3");
  EXPECT_EQ(sheets.Items(1).Caption, u"Sheet2");
  EXPECT_EQ(sheets.Count(), 3);
  // Deleting shifts the later sheets down without renaming them.
  sheets.DeleteSheet(0);
  EXPECT_EQ(sheets.Items(0).Caption, u"Sheet2");
  sheets.Clear();
  // After Clear, the first sheet is created again with the default caption.
  EXPECT_EQ(sheets.GetSheet(0).Caption, u"Sheet1");
  EXPECT_THROW(sheets.Items(5), EListError);
}

TEST(CellStore, RangeAssignCopiesTheWindow) {
  TVoRange a, b;
  a.LastCol = 5;
  a.FirstRow = 3;
  // Assign copies every field, including LastRow, which still holds its default 2147483647 in a.
  b.Assign(a);
  EXPECT_EQ(b.LastCol, 5);
  EXPECT_EQ(b.FirstRow, 3);
  EXPECT_EQ(b.LastRow, 2147483647);
  TPersistent other;
  // A plain TPersistent is not a range, so Assign throws EConvertError.
  EXPECT_THROW(b.Assign(other), EConvertError);
}
