// What the page's table needs beyond the cell store when the query asks for
// it: the text a cell shows through its number format (format=1), and the
// layout of merged areas (merge=1).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "model/VoCells.h"
#include "text/VoxFormat.h"

namespace gridlark {

// Cell texts through the number formats a reader reported. Each code is
// parsed once, when a cell first needs it.
class TCellTexts {
 public:
  TCellTexts(const std::vector<WideString>& Codes, bool Date1904) : codes_(Codes), date1904_(Date1904) {}

  // False for a cell whose reader gave it no format (it carries its text).
  bool Formats(const TVoxCell& Cell) const {
    return Cell.FormatIndex >= 0 && size_t(Cell.FormatIndex) < codes_.size();
  }
  // The text of a cell for which Formats is true: booleans as TRUE and
  // FALSE, error codes as they are, everything else through its format.
  const WideString& Text(const TVoxCell& Cell);

 private:
  const std::vector<WideString>& codes_;
  bool date1904_;
  std::vector<std::unique_ptr<TNumberFormat>> parsed_;
  WideString text_;
};

// The merged areas of a table of Rows by Cols positions, as the page shows
// them: each clipped to the table, areas of one position dropped, and of
// overlapping areas only the first (top to bottom, left to right) kept.
// Rows are then walked in order: Begin(row) makes the areas that cover the
// row current, and the walk asks At(col) for the area at a position.
class TMergeLayout {
 public:
  TMergeLayout(std::span<const TMergedArea> Areas, int32_t Rows, int32_t Cols);

  bool Empty() const { return areas_.empty(); }
  // Starts row Row; rows come in increasing order.
  void Begin(int32_t Row);
  // The current area that covers column Col or starts after it, or nullptr
  // when none does; areas come left to right.
  const TMergedArea* NextFrom(int32_t Col) const;

 private:
  std::vector<TMergedArea> areas_;  // kept, by first row and column
  size_t next_ = 0;                 // the first area not yet begun
  std::vector<TMergedArea> current_;  // areas covering the row, by first column
};

}  // namespace gridlark
