// OpenDocument spreadsheets: content.xml is scanned once, streamed from the
// package (container/VoxXMLScan.h), so that memory follows the cells a file
// holds, not its markup. The automatic styles come first in the document
// and give each cell style its alignment; then every table is a sheet.
#include "opendoc/VoxOO.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "container/VoxXMLScan.h"
#include "container/VoxZipFile.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "text/VoxUtils.h"

namespace gridlark {

// ---------------------------------------------------------------------------
// Styles

void TVoxOOStyle::Assign(const TPersistent& Source) {
  // When Source is not an OpenDocument style, the base TPersistent::Assign handles it; otherwise
  // only the name, family and parent pointer are copied, and the parent stays shared and not
  // owned.
  const auto* s = dynamic_cast<const TVoxOOStyle*>(&Source);
  if (!s) return TPersistent::Assign(Source);
  StyleName = s->StyleName;
  StyleFamily = s->StyleFamily;
  StyleParent = s->StyleParent;
}

// The base part is copied first; the text fields are copied only when Source is itself a text
// style, so assigning a plain style keeps this object's font, colour and alignment.
void TVoxOOStyleText::Assign(const TPersistent& Source) {
  TVoxOOStyle::Assign(Source);
  if (const auto* s = dynamic_cast<const TVoxOOStyleText*>(&Source)) {
    TextFont = s->TextFont;
    Color = s->Color;
    Alignment = s->Alignment;
  }
}

void TVoxOOStyleGraphic::Assign(const TPersistent& Source) {
  TVoxOOStyle::Assign(Source);
  if (const auto* s = dynamic_cast<const TVoxOOStyleGraphic*>(&Source)) ClipRect = s->ClipRect;
}

void TVoxOOStyleNumList::Assign(const TPersistent& Source) {
  TVoxOOStyle::Assign(Source);
  if (const auto* s = dynamic_cast<const TVoxOOStyleNumList*>(&Source)) {
    NumPrefix = s->NumPrefix;
    NumSufix = s->NumSufix;
    NumFormat = s->NumFormat;
    SpaceBefore = s->SpaceBefore;
    BulletChar = s->BulletChar;
  }
}

TVoxOOStyle& TVoxOOStyles::Items(int Index) const {
  // Index is checked against the current count before the vector is indexed, so a bad index raises
  // EListError and is never read out of range.
  if (Index < 0 || Index >= Count()) throw EListError(Format(msg::ListIndexError, Index));
  return *items_[size_t(Index)];
}

TVoxOOStyle& TVoxOOStyles::Add(std::unique_ptr<TVoxOOStyle> Style) { return *items_.emplace_back(std::move(Style)); }

void TVoxOOStyles::Clear() {
  while (!items_.empty()) items_.pop_back();
}

// A linear search from the front, so when two styles share a name the earlier one in document
// order is found.
TVoxOOStyle* TVoxOOStyles::FindStyle(std::string_view Name) const {
  for (const auto& style : items_)
    if (style->StyleName == Name) return style.get();
  return nullptr;
}

// ---------------------------------------------------------------------------
// The scan of content.xml

namespace {

// The largest sheet: repeat counts are cut there.
constexpr int64_t kRows = 1048576;
constexpr int64_t kCols = 16384;

// A repeat count: a positive decimal number, at most Limit; anything else
// counts as 1.
int64_t RepeatCount(std::string_view text, int64_t limit) {
  // Each digit step is capped at limit + 1, so a huge count cannot overflow; callers clamp it
  // further. For example, with limit 1048576, "9999999" gives 1048577, and "0" or "12a" gives 1.
  int64_t n = 0;
  if (text.empty()) return 1;
  for (char c : text) {
    if (c < '0' || c > '9') return 1;
    n = std::min<int64_t>(n * 10 + (c - '0'), limit + 1);
  }
  return n < 1 ? 1 : n;
}

// The text of element content or of an attribute value as written: UTF-8
// where it is well-formed (else the ANSI code page), references decoded once.
void DecodeText(std::string_view raw, WideString& out) {
  out.clear();
  // Text that does not convert as UTF-8 is converted again from scratch as ANSI, so a partly
  // converted result never remains.
  if (!Utf8ToWide(raw, out)) {
    out.clear();
    AppendAnsiAsWide(out, raw);
  }
  // Entity decoding runs only when the raw bytes contain '&', which spares the common case.
  if (std::memchr(raw.data(), '&', raw.size())) DecodeHtmlEntities(out);
}

// The alignment fo:text-align asks for (left to right text); -1 for none.
int TextAlign(std::string_view value) {
  // Justified text is treated as left-aligned because the result only distinguishes left, centre
  // and right.
  if (value == "start" || value == "left" || value == "justify") return taLeftJustify;
  if (value == "center") return taCenter;
  if (value == "end" || value == "right") return taRightJustify;
  return -1;
}

bool IsDrawing(std::string_view name) {
  return name.starts_with("draw:") || name.starts_with("dr3d:") || name.starts_with("svg:") ||
         name.starts_with("chart:") || name.starts_with("form:");
}

}  // namespace

class TVoxOpenOfficeSpreadsheet::TContentParser {
 public:
  explicit TContentParser(TVoxOpenOfficeSpreadsheet& reader) : x_(reader) {}

  void Declaration(std::string_view) {}  // OpenDocument text is UTF-8
  bool ShortValueAllowed(std::string_view&, std::string_view&) const { return false; }
  void ShortValue(std::string_view) {}
  const char* Elements(const char* at, const char*, int64_t&) { return at; }

  bool Tag(std::string_view name, std::string_view attributes, bool& collect) {
    // Once a table beyond SheetIndex has been met, every later element is declined and nothing
    // more is pushed.
    if (stopped_) return false;
    // The kind of the enclosing accepted element decides which child names are recognised; any
    // other child leaves kind at kNone and is declined.
    const Kind up = stack_.empty() ? kNone : stack_.back();
    Kind kind = kNone;
    switch (up) {
      case kNone: kind = kRoot; break;
      case kRoot:
        if (name == "office:automatic-styles") kind = kAutoStyles;
        else if (name == "office:body") kind = kBody;
        break;
      case kAutoStyles: kind = BeginStyle(name, attributes); break;
      case kStyle:
        if (name == "style:paragraph-properties" || name == "style:table-cell-properties") {
          ReadStyleProperties(attributes);
          kind = kStyleProperties;
        }
        break;
      case kBody:
        if (name == "office:spreadsheet") kind = kSpreadsheet;
        break;
      case kSpreadsheet:
        if (name == "table:table") kind = BeginTable(attributes);
        break;
      case kTable:
      case kGroup:
        if (name == "table:table-row") {
          BeginRow(attributes);
          kind = kRow;
        } else if (name == "table:table-column") {
          ReadColumn(attributes);
          kind = kColumn;
        } else if (name == "table:table-row-group" || name == "table:table-header-rows" ||
                   name == "table:table-rows" || name == "table:table-column-group" ||
                   name == "table:table-header-columns" || name == "table:table-columns") {
          kind = kGroup;
        }
        break;
      case kRow:
        if (name == "table:table-cell") {
          BeginCell(attributes, false);
          kind = kCell;
        } else if (name == "table:covered-table-cell") {
          BeginCell(attributes, true);
          kind = kCovered;
        }
        break;
      case kCell:
      case kList:
        if (name == "text:p" || name == "text:h") {
          BeginParagraph();
          kind = kText;
        } else if (name == "text:list" || name == "text:list-item" || name == "text:list-header") {
          kind = kList;
        } else if (name == "draw:frame" && up == kCell && x_.HasParseItem(ipiPictures)) {
          kind = kFrame;
        }
        break;
      case kFrame:
        // With pictures asked for, a picture in a cell shows its link.
        if (name == "draw:image") {
          std::string_view attr, value;
          // Each xlink:href starts its own paragraph, so two images in one frame give two lines.
          for (TScanAttributes a(attributes); a.Next(attr, value);) {
            if (attr != "xlink:href") continue;
            BeginParagraph();
            AppendRaw(value);
          }
        }
        break;
      case kText:
        // Everything inside a paragraph is its text, but for comments,
        // notes and drawn objects anchored there.
        if (name == "office:annotation" || name == "text:note" || IsDrawing(name)) break;
        if (name == "text:s") {
          std::string_view attr, value;
          int64_t count = 1;
          for (TScanAttributes a(attributes); a.Next(attr, value);)
            if (attr == "text:c") count = RepeatCount(value, kSpacesLimit);
          // RepeatCount can return kSpacesLimit + 1, so the count is clamped again before the
          // spaces are built.
          AppendRaw(std::string(size_t(std::min<int64_t>(count, kSpacesLimit)), ' '));
          kind = kSpace;
        } else if (name == "text:tab") {
          AppendRaw("\t");
          kind = kSpace;
        } else if (name == "text:line-break") {
          AppendRaw("\n");
          kind = kSpace;
        } else {
          kind = kText;
        }
        break;
      default: break;
    }
    if (kind == kNone) return false;
    // Character data is collected only for text elements; Text appends it to the open cell through
    // AppendRaw.
    collect = kind == kText;
    stack_.push_back(kind);
    return true;
  }

  void Text(std::string_view piece) { AppendRaw(piece); }

  // The popped kind decides which element just closed. A covered cell only advances the column by
  // its repeat, so the cells after it land in the right columns.
  void AfterTag(std::string_view) {
    if (stack_.empty()) return;
    const Kind kind = stack_.back();
    stack_.pop_back();
    switch (kind) {
      case kStyle: EndStyle(); break;
      case kRow: EndRow(); break;
      case kCell: EndCell(); break;
      case kCovered: col_ = std::min(col_ + cellRepeat_, kCols); break;
      default: break;
    }
  }

 private:
  enum Kind : uint8_t {
    kNone, kRoot, kAutoStyles, kStyle, kStyleProperties, kBody, kSpreadsheet, kTable, kGroup, kColumn, kRow, kCell,
    kCovered, kList, kFrame, kText, kSpace
  };
  // Spaces one text:s element may stand for.
  static constexpr int64_t kSpacesLimit = 65535;
  // Text one cell may collect: far beyond what a spreadsheet cell holds,
  // so that one huge text node cannot take memory without bound.
  static constexpr size_t kCellTextLimit = size_t(64) << 20;

  struct Merge {
    int32_t col, cols, rows;
  };

  struct Pending {
    int32_t col;
    int32_t count;
    Variant value;
    TAlignment alignment;
    TVoxCellType type;
  };

  // --- automatic styles

  Kind BeginStyle(std::string_view element, std::string_view attributes) {
    std::string_view attr, value;
    std::string name, family, parent;
    for (TScanAttributes a(attributes); a.Next(attr, value);) {
      if (attr == "style:name")
        name.assign(value);
      else if (attr == "style:family")
        family.assign(value);
      else if (attr == "style:parent-style-name")
        parent.assign(value);
    }
    std::unique_ptr<TVoxOOStyle> style;
    if (family == "text" || family == "paragraph")
      style = std::make_unique<TVoxOOStyleText>();
    else if (family == "graphic")
      style = std::make_unique<TVoxOOStyleGraphic>();
    else if (family.empty() && element == "text:list-style")
      style = std::make_unique<TVoxOOStyleNumList>();
    else
      style = std::make_unique<TVoxOOStyle>();
    style->StyleName = std::move(name);
    style->StyleFamily = std::move(family);
    // The parent is looked up among the styles added so far, so a parent that appears later in the
    // document is left null.
    if (!parent.empty()) style->StyleParent = x_.Styles.FindStyle(parent);
    style_ = &x_.Styles.Add(std::move(style));
    // The per-style alignment state is reset for each style, so a value from the previous style
    // never carries over.
    styleAlign_ = -1;
    styleFixed_ = true;
    return kStyle;
  }

  void ReadStyleProperties(std::string_view attributes) {
    std::string_view attr, value;
    for (TScanAttributes a(attributes); a.Next(attr, value);) {
      if (attr == "fo:text-align")
        styleAlign_ = TextAlign(value);
      else if (attr == "style:text-align-source")
        styleFixed_ = value != "value-type";
    }
  }

  void EndStyle() {
    // A style that gave no fo:text-align records nothing, and its cells fall back to the row,
    // column or value-type rule.
    if (!style_ || styleAlign_ < 0) return;
    if (auto* text = dynamic_cast<TVoxOOStyleText*>(style_)) text->Alignment = TAlignment(styleAlign_);
    // A cell style aligns its cells unless it leaves alignment to the value.
    if (style_->StyleFamily == "table-cell" && styleFixed_)
      cellAlign_.emplace(style_->StyleName, TAlignment(styleAlign_));
    style_ = nullptr;
  }

  // The alignment a cell style asks for; -1 for none.
  int StyleAlignment(std::string_view name) {
    if (name.empty()) return -1;
    // Neighbouring cells usually share a style, so the last name and its result are cached to skip
    // the map lookup.
    if (name != lastStyle_) {
      lastStyle_.assign(name);
      const auto it = cellAlign_.find(name);
      lastAlign_ = it == cellAlign_.end() ? -1 : it->second;
    }
    return lastAlign_;
  }

  // --- tables, rows, columns

  Kind BeginTable(std::string_view attributes) {
    ++sheet_;
    // sheet_ starts at -1, so the first table is 0. With SheetIndex 1, the third table (sheet_ 2)
    // stops the whole scan.
    if (x_.SheetIndex >= 0 && sheet_ > x_.SheetIndex) {
      stopped_ = true;
      return kNone;
    }
    WideString caption;
    bool named = false;
    std::string_view attr, value;
    for (TScanAttributes a(attributes); a.Next(attr, value);) {
      if (attr != "table:name") continue;
      DecodeText(value, caption);
      named = true;
    }
    if (!named) caption = WideString(kSheetCaptionPrefix) + AnsiToWide(std::to_string(sheet_));
    bool skip = false;
    // The OnSheet handler may set skip; a skipped table is declined, so none of its rows, columns
    // or cells are read.
    if (x_.OnSheet) x_.OnSheet(&x_, caption, sheet_, skip);
    if (skip) return kNone;
    row_ = 0;
    columns_.clear();
    columnEnd_ = 0;
    return kTable;
  }

  void ReadColumn(std::string_view attributes) {
    int64_t repeat = 1;
    std::string_view style;
    std::string_view attr, value;
    for (TScanAttributes a(attributes); a.Next(attr, value);) {
      if (attr == "table:number-columns-repeated")
        repeat = RepeatCount(value, kCols);
      else if (attr == "table:default-cell-style-name")
        style = value;
    }
    // Columns past the last sheet column are ignored; columnEnd_ only grows, which keeps columns_
    // sorted for the search in Alignment.
    if (columnEnd_ >= kCols) return;
    columnEnd_ = std::min(columnEnd_ + repeat, kCols);
    const int align = StyleAlignment(style);
    if (align >= 0) columns_.push_back({columnEnd_ - repeat, columnEnd_, TAlignment(align)});
  }

  void BeginRow(std::string_view attributes) {
    rowRepeat_ = 1;
    rowAlign_ = -1;
    std::string_view attr, value;
    for (TScanAttributes a(attributes); a.Next(attr, value);) {
      if (attr == "table:number-rows-repeated")
        rowRepeat_ = RepeatCount(value, kRows);
      else if (attr == "table:default-cell-style-name")
        rowAlign_ = StyleAlignment(value);
    }
    // Each row restarts at column 0 and drops the cells and merges gathered for the previous row.
    col_ = 0;
    pending_.clear();
    merges_.clear();
  }

  // Reports the row's cells in each row it stands for. Copies that a repeat
  // makes stop once the load has made kMaxRepeatedCells of them.
  void EndRow() {
    // A repeat is cut at the sheet's end. For example, with row_ at 1048570 and a repeat of 100,
    // only 6 rows are reported.
    const int64_t rows = std::min(rowRepeat_, kRows - row_);
    // Spanned cells are merged areas, in each row the element stands for.
    if (x_.OnMergedCells) {
      for (int64_t r = 0; r < rows && !merges_.empty(); ++r) {
        for (const Merge& m : merges_) {
          // The first row's areas are always reported; only copies for later repeated rows count
          // toward the limit for the whole load.
          if (r > 0) {
            if (mergeCopies_ >= kMaxRepeatedCells) break;
            ++mergeCopies_;
          }
          // The area's last row and column are clamped to the sheet. For example, a merge at row
          // 1048575 spanning 3 rows ends at 1048575.
          x_.OnMergedCells(&x_, sheet_, int32_t(row_ + r), m.col, int32_t(std::min(row_ + r + m.rows - 1, kRows - 1)),
                           int32_t(std::min<int64_t>(int64_t(m.col) + m.cols - 1, kCols - 1)));
        }
        if (mergeCopies_ >= kMaxRepeatedCells) break;
      }
    }
    merges_.clear();
    if (x_.OnCellValue) {
      for (int64_t r = 0; r < rows; ++r) {
        for (const Pending& p : pending_) {
          for (int32_t c = 0; c < p.count; ++c) {
            // The first instance of each pending cell in the first row is always reported; every
            // further copy, across columns and repeated rows, is counted in copies_.
            if (r > 0 || c > 0) {
              if (copies_ >= kMaxRepeatedCells) break;
              ++copies_;
            }
            x_.OnCellValue(&x_, sheet_, int32_t(row_ + r), p.col + c, -1, p.value, p.alignment, p.type);
          }
        }
        if (copies_ >= kMaxRepeatedCells) break;
      }
    }
    pending_.clear();
    // row_ advances by the full repeat even when fewer copies were reported, capped at kRows.
    row_ = std::min(row_ + rowRepeat_, kRows);
  }

  // --- cells

  void BeginCell(std::string_view attributes, bool covered) {
    cellRepeat_ = 1;
    colSpan_ = rowSpan_ = 1;
    std::string_view valueType, style;
    fallback_.clear();
    std::string_view attr, value;
    for (TScanAttributes a(attributes); a.Next(attr, value);) {
      // A covered cell reads only its column repeat; spans, type, style and stored values are
      // skipped for it.
      if (attr == "table:number-columns-repeated") {
        cellRepeat_ = RepeatCount(value, kCols);
      } else if (covered) {
        continue;
      } else if (attr == "table:number-columns-spanned") {
        colSpan_ = RepeatCount(value, kCols);
      } else if (attr == "table:number-rows-spanned") {
        rowSpan_ = RepeatCount(value, kRows);
      } else if (attr == "office:value-type") {
        valueType = value;
      } else if (attr == "table:style-name") {
        style = value;
      } else if (attr == "office:value" || attr == "office:date-value" || attr == "office:time-value" ||
                 attr == "office:boolean-value" || attr == "office:string-value") {
        fallback_.assign(value);
      }
    }
    // Only float and date get their own cell types; percentage, currency, time, boolean and
    // untyped cells are all reported as strings.
    cellType_ = valueType == "float" ? ictDecimal : valueType == "date" ? ictDateTime : ictString;
    // Alignment reads col_ and rowAlign_, so this relies on BeginRow and the previous cells having
    // already set them.
    cellAlignment_ = Alignment(valueType, style);
    text_.clear();
    paragraphs_ = 0;
  }

  void BeginParagraph() {
    // Paragraphs after the first are joined with a line break. For example, two text:p elements
    // "a" and "b" give "a\nb".
    if (paragraphs_++ > 0) AppendRaw("\n");
  }

  void AppendRaw(std::string_view piece) {
    // A piece that would push the cell past kCellTextLimit is dropped whole, so the text never
    // exceeds the limit.
    if (text_.size() + piece.size() <= kCellTextLimit) text_.append(piece);
  }

  void EndCell() {
    // The repeat is cut at the last column. For example, with col_ 16380 and a repeat of 10, the
    // cell counts 4 times.
    const int64_t count = std::min(cellRepeat_, kCols - col_);
    // Merges are recorded only for cells that still fit on the sheet and only when merged cells
    // were asked for; EndRow reports them.
    if (count > 0 && row_ < kRows && (colSpan_ > 1 || rowSpan_ > 1) && x_.HasParseItem(ipiMergedCells))
      merges_.push_back({int32_t(col_), int32_t(colSpan_), int32_t(rowSpan_)});
    if (count > 0 && row_ < kRows) {
      // A cell without paragraphs shows the value it stores, if any.
      std::string_view raw = text_;
      // A cell without paragraphs shows its stored office value, for example an office:value of
      // "3.5"; one with neither paragraphs nor a value is not reported.
      if (paragraphs_ == 0) raw = fallback_;
      if (paragraphs_ > 0 || !raw.empty()) {
        DecodeText(raw, wide_);
        pending_.push_back({int32_t(col_), int32_t(count), Variant(wide_), cellAlignment_, cellType_});
      }
    }
    col_ = std::min(col_ + cellRepeat_, kCols);
  }

  // The cell's style, else the row's, else the column's; without one,
  // values are right-aligned and texts left-aligned.
  TAlignment Alignment(std::string_view valueType, std::string_view style) {
    int align = StyleAlignment(style);
    if (align < 0) align = rowAlign_;
    if (align < 0) {
      // columns_ is sorted by end, so upper_bound finds the first range ending after col_. With
      // ranges [0,3) and [5,7), column 2 takes the first range's alignment, while column 4 finds
      // [5,7) but falls before its start and gets none.
      const auto it = std::upper_bound(columns_.begin(), columns_.end(), col_,
                                       [](int64_t c, const ColumnStyle& s) { return c < s.end; });
      if (it != columns_.end() && col_ >= it->begin) align = it->alignment;
    }
    if (align >= 0) return TAlignment(align);
    const bool value = valueType == "float" || valueType == "percentage" || valueType == "currency" ||
                       valueType == "date" || valueType == "time" || valueType == "boolean";
    return value ? taRightJustify : taLeftJustify;
  }

  struct ColumnStyle {
    int64_t begin, end;
    TAlignment alignment;
  };

  TVoxOpenOfficeSpreadsheet& x_;
  std::vector<Kind> stack_;
  bool stopped_ = false;
  // Styles.
  TVoxOOStyle* style_ = nullptr;
  int styleAlign_ = -1;
  bool styleFixed_ = true;
  std::map<std::string, TAlignment, std::less<>> cellAlign_;
  std::string lastStyle_;
  int lastAlign_ = -1;
  // Tables.
  int32_t sheet_ = -1;
  int64_t row_ = 0, col_ = 0;
  int64_t rowRepeat_ = 1, cellRepeat_ = 1;
  int64_t copies_ = 0;  // cells reported again for a repeat, in the whole load
  int rowAlign_ = -1;
  std::vector<ColumnStyle> columns_;
  int64_t columnEnd_ = 0;
  std::vector<Pending> pending_;
  std::vector<Merge> merges_;  // spanned cells of the open row
  int64_t mergeCopies_ = 0;    // areas reported again for a repeat, in the whole load
  int64_t colSpan_ = 1, rowSpan_ = 1;
  // The open cell.
  TVoxCellType cellType_ = ictString;
  TAlignment cellAlignment_ = taLeftJustify;
  std::string fallback_;  // the value it stores, as written
  std::string text_;      // its paragraphs as written
  int paragraphs_ = 0;
  WideString wide_;
};

// ---------------------------------------------------------------------------
// The reader

TVoxOpenOfficeSpreadsheet::TVoxOpenOfficeSpreadsheet() = default;
TVoxOpenOfficeSpreadsheet::~TVoxOpenOfficeSpreadsheet() = default;

// After the base Load, the previous properties and styles are cleared and SheetIndex returns to
// reading every table.
void TVoxOpenOfficeSpreadsheet::Load() {
  TSpreadSheetFile::Load();
  SummaryInformation.Clear();
  Styles.Clear();
  SheetIndex = -1;
}

void TVoxOpenOfficeSpreadsheet::LoadFromFile(const std::string& Name) {
  TSpreadSheetFile::LoadFromFile(Name);
  TFileStream stream(FileName);
  // The stream is rewound explicitly, because ReadStream expects a package to start at position 0.
  stream.SetPosition(0);
  ReadStream(stream);
}

namespace {

// True when the stream starts, after a byte-order mark and blanks, with
// markup: a flat OpenDocument file rather than a package.
bool LooksLikeXml(TStream& stream) {
  char head[256];
  stream.SetPosition(0);
  // A failed read, reported as a negative count, is treated as no bytes, so an empty view results.
  const int64_t got = std::max<int64_t>(stream.Read(head, sizeof head), 0);
  std::string_view s(head, size_t(got));
  if (s.starts_with("\xEF\xBB\xBF")) s.remove_prefix(3);
  // A UTF-16 byte-order mark counts as XML when a '<' follows in either byte order.
  if (s.starts_with("\xFF\xFE") || s.starts_with("\xFE\xFF")) return s.size() > 2 && (s[2] == '<' || s[3] == '<');
  while (!s.empty() && uint8_t(s.front()) <= 32) s.remove_prefix(1);
  return s.starts_with("<");
}

}  // namespace

void TVoxOpenOfficeSpreadsheet::ReadStream(TStream& Stream) {
  TSpreadSheetFile::ReadStream(Stream);
  SummaryInformation.Clear();
  TContentParser parser(*this);
  {
    TZipArchive zip;
    // The stream is first tried as a ZIP archive; only when it yields no entries is it tested as a
    // flat XML document.
    zip.ReadFromStream(Stream);
    if (zip.Count() > 0) {
      const int index = zip.IndexOfFile("content.xml");
      // An Excel package is no OpenDocument without sheets: say so, so
      // that it is read by what it is.
      if (index < 0 && (zip.IndexOfFile("xl/workbook.xml") >= 0 || zip.IndexOfFile("xl/workbook.bin") >= 0))
        throw EVoxFileFormatException(msg::InvalidFileFormat);
      if (index < 0) return;
      TZipEntryStream content(zip, index);
      content.ReadAhead();
      // The scanner feeds the parser straight from the zip entry, so content.xml is never held
      // whole in memory.
      TPartScanner<TContentParser>(parser, content, content.Size()).Run();
      content.Finish();
      return;
    }
  }
  if (!LooksLikeXml(Stream)) return;
  // LooksLikeXml has moved the position, so the stream is rewound before it is scanned as a flat
  // document.
  Stream.SetPosition(0);
  TPartScanner<TContentParser>(parser, Stream, Stream.Size()).Run();
}

}  // namespace gridlark
