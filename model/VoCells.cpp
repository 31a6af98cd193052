/*
 * Implements the cell store and the reader base class declared in its header. A row keeps its
 * cells in TSpreadSheetCols and a sheet keeps its rows in TSpreadSheetCells. Both append entries
 * that arrive out of order and sort them only when they are next read; rows are found through a
 * hash index until then. Sheets in TSpreadSheets are created on demand whenever a report names an
 * index. TSpreadSheetFile::Load empties the store and installs default handlers that turn the
 * report events raised by readers into store writes, each clamped to the store limits. Free
 * functions convert column letter names to and from numbers.
 */
#include "model/VoCells.h"

#include <algorithm>
#include <bit>

#include "platform/AnsiText.h"
#include "platform/Bytes.h"

namespace gridlark {
namespace {

[[noreturn]] void ListIndexError(int index) { throw EListError(Format(msg::ListIndexError, index)); }

// Comparator for lower_bound over entries kept in column order.
bool ByCol(const TSpreadSheetCols::Entry& e, int col) { return e.Col < col; }

}  // namespace

// ---- TSpreadSheetCols ----

TVoxCell* TSpreadSheetCols::GetCell(int Index) {
  // The object is non-const here, so casting the const lookup's result back is sound.
  return const_cast<TVoxCell*>(static_cast<const TSpreadSheetCols*>(this)->GetCell(Index));
}

const TVoxCell* TSpreadSheetCols::GetCell(int Index) const {
  if (Index < 0 || Index >= count_) return nullptr;
  // A lookup may sort first; entries_ and the flags are mutable for this.
  Settle();
  // Rows filled from the left hold column i at entry i.
  if (size_t(Index) < entries_.size() && entries_[size_t(Index)].Col == Index) return &entries_[size_t(Index)].Cell;
  // Columns skipped or put out of order break the direct slot, so binary search over the settled
  // entries.
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), Index, ByCol);
  return (it != entries_.end() && it->Col == Index) ? &it->Cell : nullptr;
}

TVoxCell& TSpreadSheetCols::PutBack(int Col) {
  if (Col >= count_) count_ = Col + 1;
  // Put only sends columns at or left of the last entry here, so lower_bound below cannot reach
  // end().
  if (sorted_) {
    if (entries_.back().Col == Col) return entries_.back().Cell;
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), Col, ByCol);
    if (it->Col == Col) return it->Cell;
    sorted_ = false;
    // settled_ records the in-order prefix length, which scales the threshold for re-sorting.
    settled_ = entries_.size();
  } else if (entries_.size() > 2 * settled_ + 64) {
    // Cells put again while out of order leave copies: sort them out before
    // they outnumber the cells.
    Sort();
    // After sorting, Put either appends or takes the sorted path above. Example: with 100 settled
    // entries, sorting happens once 265 entries are held.
    return Put(Col);
  }
  return entries_.emplace_back(Entry{TVoxCell{}, Col}).Cell;
}

void TSpreadSheetCols::Sort() const {
  // A stable sort keeps each column's entries in arrival order, so the last one of a run is the
  // one put last.
  std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.Col < b.Col; });
  // Of the entries of one column, the last put wins.
  size_t out = 0;
  for (size_t i = 0; i < entries_.size(); ++i) {
    // Skip an entry when the next one has the same column, keeping only the last of each run.
    if (i + 1 < entries_.size() && entries_[i + 1].Col == entries_[i].Col) continue;
    if (out != i) entries_[out] = std::move(entries_[i]);
    ++out;
  }
  entries_.resize(out);
  sorted_ = true;
  settled_ = out;
}

// ---- TSpreadSheetCells ----

size_t TSpreadSheetCells::Slot(int Position) const {
  // Rows mostly arrive in order: the last one is the first guess.
  if (positions_.empty() || positions_.back() < Position) return positions_.size();
  // Positions are unique and ascending here; Slot is only used while sorted_.
  if (positions_.back() == Position) return positions_.size() - 1;
  return size_t(std::lower_bound(positions_.begin(), positions_.end(), Position) - positions_.begin());
}

size_t TSpreadSheetCells::Find(int Position) const {
  // Out of order, positions_ is not ascending, so only the hash index can find a row.
  if (!sorted_) {
    const auto it = unsortedSlots_.find(Position);
    return it == unsortedSlots_.end() ? SIZE_MAX : it->second;
  }
  // Cells mostly come row by row: the row found last, or the one after it.
  const size_t n = positions_.size();
  if (lastFound_ < n && positions_[lastFound_] == Position) return lastFound_;
  // The pre-increment moves lastFound_ to the next row, so a row-by-row scan keeps hitting this
  // check.
  if (lastFound_ + 1 < n && positions_[lastFound_ + 1] == Position) return ++lastFound_;
  const size_t slot = Slot(Position);
  if (slot < n && positions_[slot] == Position) return lastFound_ = slot;
  return SIZE_MAX;
}

void TSpreadSheetCells::Sort() const {
  // Sorts a permutation of indexes by position, then moves rows and positions through it, so both
  // vectors stay paired.
  std::vector<uint32_t> order(rows_.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return positions_[a] < positions_[b]; });
  std::vector<TSpreadSheetRow> rows;
  rows.reserve(rows_.size());
  for (const uint32_t i : order) rows.push_back(std::move(rows_[i]));
  rows_ = std::move(rows);
  std::vector<int32_t> positions(order.size());
  for (size_t i = 0; i < order.size(); ++i) positions[i] = positions_[order[i]];
  positions_ = std::move(positions);
  // Swapping with an empty map frees its buckets, which clear() would keep.
  std::unordered_map<int32_t, uint32_t>().swap(unsortedSlots_);
  sorted_ = true;
}

TSpreadSheetRow& TSpreadSheetCells::Items(int Index) {
  if (Index < 0 || Index >= count_) ListIndexError(Index);
  if (const size_t found = Find(Index); found != SIZE_MAX) return rows_[found];
  // A new position below the last stored one would break the ascending order, so every existing
  // row is indexed before appending.
  if (sorted_ && !positions_.empty() && positions_.back() > Index) {
    // A row before the last one: from now on rows are appended and found
    // through the index until they are next put in order.
    unsortedSlots_.reserve(rows_.size() + 1);
    for (uint32_t i = 0; i < rows_.size(); ++i) unsortedSlots_.emplace(positions_[i], i);
    sorted_ = false;
  }
  if (!sorted_) unsortedSlots_.emplace(Index, uint32_t(rows_.size()));
  else lastFound_ = rows_.size();
  positions_.push_back(Index);
  TSpreadSheetRow& row = rows_.emplace_back();
  row.Index = Index;
  return row;
}

const TSpreadSheetRow& TSpreadSheetCells::Items(int Index) const {
  // A shared empty row, so read-only access to an unused row stores nothing.
  static const TSpreadSheetRow kUnusedRow{-1, 0, {}};
  if (Index < 0 || Index >= count_) ListIndexError(Index);
  const TSpreadSheetRow* row = FindRow(Index);
  return row ? *row : kUnusedRow;
}

const TSpreadSheetRow* TSpreadSheetCells::FindRow(int Index) const {
  const size_t found = Find(Index);
  return found != SIZE_MAX ? &rows_[found] : nullptr;
}

int TSpreadSheetCells::EnsureRow(int Index) {
  // A negative index or one beyond the store leaves count_ unchanged, so the Items call that
  // follows raises EListError.
  if (Index >= count_ && Index < kMaxStoreRows) count_ = Index + 1;
  return Index;
}

void TSpreadSheetCells::SetCellValue(int Col, int Row, const Variant& Value, TAlignment Alignment,
                                     int32_t FormatIndex, TVoxCellType CellType) {
  if (Col < 0 || Value.IsEmptyOrNull()) return;
  TSpreadSheetRow* row;
  // FoundLast also requires sorted_, so while rows are out of order every cell takes the slower
  // branch.
  if (Row == lastRow_ && FoundLast(Row)) {
    // The row of the cell before, found last: the usual case.
    if (Col >= kMaxStoreCols) ListIndexError(Col);
    row = &rows_[lastFound_];
  } else {
    // A new row takes room for as many cells as the row before it held;
    // that row is usually the one found last.
    size_t before = SIZE_MAX;
    // Read the previous row's size before Items may append and move lastFound_.
    if (FoundLast(lastRow_)) before = rows_[lastFound_].Cols.StoredCount();
    EnsureRow(Row);
    if (Col >= kMaxStoreCols) ListIndexError(Col);
    row = &Items(Row);
    if (Row != lastRow_) {
      if (row->Cols.Count() == 0 && before == SIZE_MAX) {
        if (const TSpreadSheetRow* last = FindRow(lastRow_)) before = last->Cols.StoredCount();
        // FindRow moved lastFound_ to the previous row; this lookup points it back at Row so the
        // fast path works for the next cell.
        Find(Row);  // the row is the one found last again
      }
      if (row->Cols.Count() == 0 && before != SIZE_MAX) row->Cols.Reserve(before);
      lastRow_ = Row;
    }
  }
  // Put may return an existing cell, so all four fields are overwritten rather than merged.
  TVoxCell& cell = row->Cols.Put(Col);
  cell.Value = Value;
  cell.Alignment = Alignment;
  cell.FormatIndex = FormatIndex;
  cell.CellType = CellType;
  if (AutoDimensions) {
    if (Col >= ColCount) ColCount = Col + 1;
    if (Row >= RowCount) RowCount = Row + 1;
  }
}

TVoxCell* TSpreadSheetCells::GetCell(int Col, int Row) {
  if (Row < 0) ListIndexError(Row);
  const TSpreadSheetRow* row = FindRow(Row);
  // The row lives in non-const rows_, so dropping const is sound; the row's GetCell rejects
  // columns outside it.
  return row ? const_cast<TSpreadSheetRow*>(row)->Cols.GetCell(Col) : nullptr;
}

Variant TSpreadSheetCells::GetCellValue(int Col, int Row) {
  const TVoxCell* cell = GetCell(Col, Row);
  return cell ? cell->Value : Variant::Null();
}

void TSpreadSheetCells::DeleteRow(int Index) {
  if (Index < 0 || Index >= count_) ListIndexError(Index);
  Settle();
  // Slot gives the deleted row's place whether or not it was stored; every later stored row moves
  // up one position.
  size_t slot = Slot(Index);
  if (slot < positions_.size() && positions_[slot] == Index) {
    rows_.erase(rows_.begin() + std::ptrdiff_t(slot));
    positions_.erase(positions_.begin() + std::ptrdiff_t(slot));
  }
  // Only positions shift; each TSpreadSheetRow::Index keeps its old value.
  for (; slot < positions_.size(); ++slot) --positions_[slot];
  --count_;
  // lastRow_'s position may now belong to a different row, so the next cell must not take the fast
  // path.
  lastRow_ = -1;
}

void TSpreadSheetCells::Clear() {
  while (!rows_.empty()) rows_.pop_back();
  // Shrinking frees capacity, so memory taken by a large load is returned.
  rows_.shrink_to_fit();
  positions_.clear();
  positions_.shrink_to_fit();
  std::unordered_map<int32_t, uint32_t>().swap(unsortedSlots_);
  sorted_ = true;
  count_ = 0;
  lastRow_ = -1;
  DeclaredLastCol = DeclaredLastRow = ColCount = RowCount = 0;
}

// ---- TSpreadSheets ----

TSpreadSheet& TSpreadSheets::Items(int Index) const {
  // Items reports an error for a missing sheet, while GetSheet creates it.
  if (Index < 0 || Index >= int(sheets_.size())) ListIndexError(Index);
  return *sheets_[size_t(Index)];
}

int TSpreadSheets::AddSheet() {
  auto sheet = std::make_unique<TSpreadSheet>();
  const int index = int(sheets_.size());
  sheet->Caption = DefaultSheetCaption(index);
  sheets_.push_back(std::move(sheet));
  return index;
}

TSpreadSheet& TSpreadSheets::GetSheet(int Index) {
  // Example: GetSheet(3) on an empty list appends four default sheets and returns the last.
  if (Index < 0) Index = 0;
  while (Index >= int(sheets_.size())) AddSheet();
  return *sheets_[size_t(Index)];
}

void TSpreadSheets::DeleteSheet(int Index) {
  // An index beyond Count first appends default sheets up to it, then erases that sheet; a
  // negative index deletes sheet 0.
  GetSheet(Index);
  sheets_.erase(sheets_.begin() + std::max(Index, 0));
}

// ---- TVoRange ----

void TVoRange::Assign(const TPersistent& Source) {
  // Only the four bounds are copied; any other source type goes to the base Assign.
  if (const auto* r = dynamic_cast<const TVoRange*>(&Source)) {
    FirstRow = r->FirstRow;
    LastRow = r->LastRow;
    FirstCol = r->FirstCol;
    LastCol = r->LastCol;
    return;
  }
  TPersistent::Assign(Source);
}

// ---- column naming ----

std::string ColumnName(int Number) {
  std::string out;
  while (Number > 0) {
    // Bijective base 26 with no zero digit. Example: 28 gives d=1 ('B'), Number becomes 1, then
    // d=0 ('A'), so the result is "AB".
    const int d = (Number - 1) % 26;
    out.insert(out.begin(), char('A' + d));
    Number = (Number - 1) / 26;
  }
  return out;
}

int ColumnIndex(std::string_view Name, int Count) {
  if (Name.empty()) return -1;
  int64_t sum = 0;
  bool tooBig = false;
  for (char c : Name) {
    c = UpperAsciiChar(c);
    if (c < 'A' || c > 'Z') return -1;
    if (!tooBig) {
      // Digits are 1-based. Example: "AB" gives 1, then 1*26+2=28, so the index is 27 when Count
      // is at least 28.
      sum = sum * 26 + (c - 'A' + 1);
      // Summing stops once past Count, so long names cannot overflow, while the loop still checks
      // every character so that a non-letter gives -1.
      tooBig = sum > Count;
    }
  }
  // A sum equal to Count is allowed and gives the last column, Count-1.
  return tooBig ? -1 : int(sum - 1);
}

void FillColumnNames(int Count, std::string_view Names, TStringList& Strings) {
  Strings.Clear();
  if (Names.empty()) {
    for (int i = 1; i <= Count; ++i) Strings.AddObject(ColumnName(i), i);
    return;
  }
  size_t start = 0;
  while (true) {
    const size_t p = Names.find(';', start);
    if (p == std::string_view::npos) {
      // Text after the last ';' is added only when non-empty, so "A;" yields one name, while
      // "A;;C" yields "A", an empty name with -1, and "C".
      if (start < Names.size()) Strings.AddObject(Names.substr(start), ColumnIndex(Names.substr(start), Count));
      break;
    }
    const std::string_view piece = Names.substr(start, p - start);
    Strings.AddObject(piece, ColumnIndex(piece, Count));
    start = p + 1;
  }
}

TAlignment PrefixAlignment(uint8_t Prefix) {
  if (Prefix == '^') return taCenter;
  if (Prefix == '"') return taRightJustify;
  return taLeftJustify;
}

bool IsNanBits(double Value) {
  const uint32_t high = uint32_t(std::bit_cast<uint64_t>(Value) >> 32);
  return (high & 0x7F800000u) == 0x7F800000u && (high & 0x007FFFFFu) != 0;
}

// ---- reader base ----

void TSpreadSheetFile::Load() {
  // Each load starts from an empty store; entry 0 of NumberFormats stays the empty General code.
  Sheets.Clear();
  NumberFormats.assign(1, WideString());
  formatIndex_.clear();
  Date1904 = false;
  mergedAreas_ = 0;
  // Handlers the caller assigned are kept; only empty events get a default bound to this object.
  if (!OnDimensions)
    OnDimensions = [this](TCustomSpreadSheetFile*, int32_t s, int32_t fr, int32_t lr, int32_t fc, int32_t lc) {
      DefaultOnDimensions(s, fr, lr, fc, lc);
    };
  if (!OnCellValue)
    OnCellValue = [this](TCustomSpreadSheetFile*, int32_t s, int32_t r, int32_t c, int32_t f, const Variant& v,
                         TAlignment a, TVoxCellType t) { DefaultOnCellValue(s, r, c, f, v, a, t); };
  if (!OnGetCellValue)
    OnGetCellValue = [this](TCustomSpreadSheetFile*, int32_t s, int32_t r, int32_t c, Variant& v) {
      DefaultOnGetCellValue(s, r, c, v);
    };
  if (!OnSheet)
    OnSheet = [this](TCustomSpreadSheetFile*, const WideString& caption, int32_t index, bool& skip) {
      DefaultOnSheet(caption, index, skip);
    };
  if (!OnSheetName)
    OnSheetName = [this](TCustomSpreadSheetFile*, const WideString& caption, int32_t index) {
      DefaultOnSheetName(caption, index);
    };
  if (!OnColumnWidth)
    OnColumnWidth = [this](TCustomSpreadSheetFile*, int32_t s, int32_t c, int32_t w) { DefaultOnColumnWidth(s, c, w); };
  if (!OnRowHeight)
    OnRowHeight = [this](TCustomSpreadSheetFile*, int32_t s, int32_t r, int32_t h) { DefaultOnRowHeight(s, r, h); };
  if (!OnMergedCells)
    OnMergedCells = [this](TCustomSpreadSheetFile*, int32_t s, int32_t fr, int32_t fc, int32_t lr, int32_t lc) {
      DefaultOnMergedCells(s, fr, fc, lr, lc);
    };
}

int32_t TSpreadSheetFile::NumberFormatIndex(WideStringView Code) {
  // Format index 0 means General, so an empty code never adds an entry.
  if (Code.empty()) return 0;
  if (NumberFormats.empty()) NumberFormats.assign(1, WideString());
  const auto it = formatIndex_.find(WideString(Code));
  if (it != formatIndex_.end()) return it->second;
  // Past the cap, new codes fall back to General while codes already kept still resolve to their
  // own entry.
  if (NumberFormats.size() >= kMaxNumberFormats) return 0;
  const int32_t index = int32_t(NumberFormats.size());
  NumberFormats.emplace_back(Code);
  formatIndex_.emplace(WideString(Code), index);
  return index;
}

void TSpreadSheetFile::LoadFromStream(TStream& Stream) { ReadStream(Stream); }

void TSpreadSheetFile::LoadFromFile(const std::string& Name) {
  // The name check is skipped when CheckFileName is off; FileName is then set unchecked.
  if (CheckFileName) {
    if (Trim(Name).empty()) throw EVoxFileException(msg::FileNotDefined);
    if (!FileExists(Name)) throw EVoxFileException(Format(msg::FileNotExists, Name.c_str()));
  }
  FileName = Name;
  Load();
}

void TSpreadSheetFile::ReadStream(TStream&) { Load(); }

void TSpreadSheetFile::LoadFromMarkedStream(TStream& Stream) {
  uint8_t mark[12];
  Stream.ReadBuffer(mark, sizeof mark);
  // Without the mark, the twelve bytes are given back so the parser reads the stream from where it
  // began.
  if (ByteView(mark, sizeof mark).U32(0) != 0x434F4442u) Stream.Seek(-12, SeekOrigin::Current);
  LoadFromStream(Stream);
}

int32_t TSpreadSheetFile::ColumnIndexByName(std::string_view Name) {
  if (NameKind != nkAlphabet) return -1;
  // GetSheet turns SelectedSheet -1 into sheet 0, appending it if the store is empty.
  return ColumnIndex(Name, Sheets.GetSheet(SelectedSheet).Cells.ColCount);
}

void TSpreadSheetFile::GetColumnNames(TStringList& Strings, std::string_view Names) {
  Strings.Clear();
  if (NameKind == nkAlphabet) FillColumnNames(Sheets.GetSheet(SelectedSheet).Cells.ColCount, Names, Strings);
}

TSpreadSheet* TSpreadSheetFile::ReportSheet(int32_t SheetNo) {
  // Below the limit, GetSheet appends default sheets up to SheetNo; a negative SheetNo addresses
  // sheet 0.
  if (SheetNo >= kMaxStoreSheets) return nullptr;
  return &Sheets.GetSheet(SheetNo);
}

WideString DefaultSheetCaption(int32_t Index) {
  return kSheetCaptionPrefix + AnsiToWide(std::to_string(int64_t(Index) + 1));
}

void TSpreadSheetFile::AnnounceSheet(int32_t Index, const WideString& Caption) {
  // When a handler has already stored the sheet, nothing is raised, so a sheet is never added
  // twice.
  if (!OnSheet || Index < Sheets.Count()) return;
  // Example: with one sheet stored and Index 3, sheets 1 and 2 are announced with default captions
  // numbered 2 and 3, then sheet 3 with Caption.
  while (Sheets.Count() < Index) {
    const int32_t before = Sheets.Count();
    bool skip = false;
    OnSheet(this, DefaultSheetCaption(before), before, skip);
    if (Sheets.Count() == before) break;  // a handler that keeps no list
  }
  bool skip = false;
  OnSheet(this, Caption, Index, skip);
}

void TSpreadSheetFile::DefaultOnSheet(const WideString& Caption, int32_t Index, bool& Skip) {
  // With no sheet selected Skip keeps its value; otherwise every sheet but the selected one is
  // marked to skip.
  if (SelectedSheet > -1) Skip = SelectedSheet != Index;
  // The sheet is appended whatever Index says, so captions land right only when sheets are
  // announced in order, as AnnounceSheet does.
  Sheets.Items(Sheets.AddSheet()).Caption = Caption;
}

void TSpreadSheetFile::DefaultOnSheetName(const WideString& Caption, int32_t Index) {
  if (Index >= 0 && Index < Sheets.Count()) Sheets.Items(Index).Caption = Caption;
}

void TSpreadSheetFile::DefaultOnCellValue(int32_t SheetNo, int32_t Row, int32_t Column, int32_t FormatIndex,
                                          const Variant& Value, TAlignment Alignment, TVoxCellType CellType) {
  // Range limits are 0-based and inclusive; cells beyond them are dropped silently.
  if (Column > Range.LastCol || Row > Range.LastRow) return;
  TSpreadSheet* sheet = ReportSheet(SheetNo);
  if (!sheet) return;
  try {
    sheet->Cells.SetCellValue(Column, Row, Value, Alignment, FormatIndex, CellType);
  } catch (const std::exception&) {
    // A bad position loses this one cell only.
  }
}

void TSpreadSheetFile::DefaultOnDimensions(int32_t SheetNo, int32_t, int32_t LastRow, int32_t, int32_t LastColumn) {
  TSpreadSheet* sheet = ReportSheet(SheetNo);
  if (!sheet) return;
  TSpreadSheetCells& cells = sheet->Cells;
  cells.DeclaredLastRow = LastRow;
  // The first row and column are ignored; the declared last column is cut to the load window.
  cells.DeclaredLastCol = std::min(LastColumn, Range.LastCol);
  // With AutoDimensions, the counts grow from the cells themselves instead.
  if (!cells.AutoDimensions) {
    cells.RowCount = cells.DeclaredLastRow;
    cells.ColCount = cells.DeclaredLastCol;
  }
}

void TSpreadSheetFile::DefaultOnColumnWidth(int32_t SheetNo, int32_t ColumnNo, int32_t Width) {
  TSpreadSheet* sheet = ReportSheet(SheetNo);
  // Columns beyond the store are dropped silently, while a negative column raises EListError.
  if (!sheet || ColumnNo >= kMaxStoreCols) return;
  if (ColumnNo < 0) ListIndexError(ColumnNo);
  auto& widths = sheet->ColumnWidths;
  // Widths of columns between the old end and this one are filled with 0.
  if (int(widths.size()) <= ColumnNo) widths.resize(size_t(ColumnNo) + 1, 0);
  widths[size_t(ColumnNo)] = Width;
}

void TSpreadSheetFile::DefaultOnRowHeight(int32_t SheetNo, int32_t RowNo, int32_t Height) {
  TSpreadSheet* sheet = ReportSheet(SheetNo);
  if (!sheet || RowNo >= kMaxStoreRows) return;
  // A height alone stores the row. A negative RowNo is not added by EnsureRow, so Items raises
  // EListError.
  sheet->Cells.EnsureRow(RowNo);
  sheet->Cells.Items(RowNo).Height = Height;
}

void TSpreadSheetFile::DefaultOnGetCellValue(int32_t SheetNo, int32_t Row, int32_t Column, Variant& Value) {
  TSpreadSheet* sheet = ReportSheet(SheetNo);
  // A sheet beyond the store limit reads as Null.
  Value = sheet ? sheet->Cells.GetCellValue(Column, Row) : Variant::Null();
}

void TSpreadSheetFile::DefaultOnMergedCells(int32_t SheetNo, int32_t FirstRow, int32_t FirstCol, int32_t LastRow,
                                            int32_t LastCol) {
  // Areas of one cell show nothing; areas wholly outside the store never
  // meet a cell.
  if (FirstRow > LastRow) std::swap(FirstRow, LastRow);
  if (FirstCol > LastCol) std::swap(FirstCol, LastCol);
  // Only the first corner is checked against the store; the last corner is clamped below.
  if (FirstRow < 0 || FirstCol < 0 || FirstRow >= kMaxStoreRows || FirstCol >= kMaxStoreCols) return;
  if (FirstRow == LastRow && FirstCol == LastCol) return;
  if (mergedAreas_ >= kMaxMergedAreas) return;
  TSpreadSheet* sheet = ReportSheet(SheetNo);
  if (!sheet) return;
  ++mergedAreas_;
  // Example: an area reported as rows 5 to 3 is kept as rows 3 to 5, and a last row of 2000000 is
  // cut to kMaxStoreRows - 1.
  sheet->MergedAreas.push_back({FirstRow, FirstCol, std::min(LastRow, kMaxStoreRows - 1), std::min(LastCol, kMaxStoreCols - 1)});
}

bool TSpreadSheetFile::ErrorHandled(const std::exception& e) {
  // Abort stays true without a handler, so GuardRecord raises the error again.
  bool Abort = true;
  if (OnErrorProcess) OnErrorProcess(this, e, Abort);
  return !Abort;
}

}  // namespace gridlark
