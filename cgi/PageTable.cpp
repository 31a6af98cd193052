#include "cgi/PageTable.h"

#include <algorithm>
#include <map>
#include <queue>

namespace gridlark {

// ---- TCellTexts ----

const WideString& TCellTexts::Text(const TVoxCell& Cell) {
  text_.clear();
  const Variant& v = Cell.Value;
  // Errors are texts the readers mark as of unknown type: no format shows them.
  if (Cell.CellType == ictUnknown && v.IsText()) {
    if (v.Type() == VarType::WideString) text_ = v.WideText();
    else text_ = AnsiToWide(v.NarrowText());
    return text_;
  }
  const size_t index = size_t(Cell.FormatIndex);
  if (parsed_.size() < codes_.size()) parsed_.resize(codes_.size());
  std::unique_ptr<TNumberFormat>& format = parsed_[index];
  if (!format) format = std::make_unique<TNumberFormat>(codes_[index]);
  FormatValue(v, *format, date1904_, text_);
  return text_;
}

// ---- TMergeLayout ----

TMergeLayout::TMergeLayout(std::span<const TMergedArea> Areas, int32_t Rows, int32_t Cols) {
  std::vector<TMergedArea> clipped;
  for (TMergedArea a : Areas) {
    if (a.FirstRow >= Rows || a.FirstCol >= Cols) continue;
    a.LastRow = std::min(a.LastRow, Rows - 1);
    a.LastCol = std::min(a.LastCol, Cols - 1);
    if (a.LastRow == a.FirstRow && a.LastCol == a.FirstCol) continue;
    clipped.push_back(a);
  }
  std::stable_sort(clipped.begin(), clipped.end(), [](const TMergedArea& a, const TMergedArea& b) {
    return a.FirstRow != b.FirstRow ? a.FirstRow < b.FirstRow : a.FirstCol < b.FirstCol;
  });
  // Top to bottom: the areas kept so far that reach the row being looked at
  // are disjoint column ranges, held by first column; the only one a new
  // area can meet is the last that starts at or before its last column.
  std::map<int32_t, TMergedArea> reaching;
  using Expiry = std::pair<int32_t, int32_t>;  // last row, first column
  std::priority_queue<Expiry, std::vector<Expiry>, std::greater<>> expiries;
  for (const TMergedArea& a : clipped) {
    while (!expiries.empty() && expiries.top().first < a.FirstRow) {
      reaching.erase(expiries.top().second);
      expiries.pop();
    }
    auto it = reaching.upper_bound(a.LastCol);
    if (it != reaching.begin() && std::prev(it)->second.LastCol >= a.FirstCol) continue;
    reaching.emplace(a.FirstCol, a);
    expiries.emplace(a.LastRow, a.FirstCol);
    areas_.push_back(a);
  }
}

void TMergeLayout::Begin(int32_t Row) {
  if (current_.empty() && (next_ == areas_.size() || areas_[next_].FirstRow > Row)) return;
  std::vector<TMergedArea> row;
  row.reserve(current_.size());
  size_t k = 0;
  const auto keep = [&](const TMergedArea& a) {
    if (a.LastRow >= Row) row.push_back(a);
  };
  // Both lists are in column order: merge them.
  while (next_ < areas_.size() && areas_[next_].FirstRow <= Row) {
    const TMergedArea& a = areas_[next_++];
    for (; k < current_.size() && current_[k].FirstCol < a.FirstCol; ++k) keep(current_[k]);
    keep(a);
  }
  for (; k < current_.size(); ++k) keep(current_[k]);
  current_ = std::move(row);
}

const TMergedArea* TMergeLayout::NextFrom(int32_t Col) const {
  const auto it = std::lower_bound(current_.begin(), current_.end(), Col,
                                   [](const TMergedArea& a, int32_t c) { return a.LastCol < c; });
  return it == current_.end() ? nullptr : &*it;
}

}  // namespace gridlark
