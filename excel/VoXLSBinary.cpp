// Binary workbooks (.xlsb, .xltb, .xlab): the package is the same ZIP
// archive as an .xlsx, walked by the same sheet loop, but its workbook,
// shared string, style and worksheet parts are streams of records instead
// of XML. Also the reader's stream entry point, which takes a package
// handed over inside a compound document's "Package" stream.
//
// A record is a type of one to four bytes and a length of one to four
// bytes, seven bits of each byte counting and bit 7 saying that another
// byte follows, then that many bytes of data. Parts are read as they are
// inflated, through a window that holds at least the record being
// processed, so a worksheet part is never copied whole; the window grows
// for a long record only as far as the part's bytes actually arrive.
#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstring>
#include <functional>

#include "container/OleStorage.h"
#include "container/VoxZipFile.h"
#include "excel/VoXLSParts.h"
#include "model/RecordTable.h"
#include "platform/Streams.h"

namespace gridlark {
namespace {

// The last row and column of the format, 0-based.
constexpr uint32_t kLastRow = 1048575;
constexpr uint32_t kLastCol = 16383;
// Bytes of an inflated part taken into the window at a time.
constexpr size_t kWindow = size_t(1) << 18;
// Deflate turns one byte into at most this many.
constexpr uint64_t kDeflateMaxRatio = 1032;
// Excel allows 64,000 cell formats and 512 fonts; more than this is no
// workbook's (as for styles.xml).
constexpr size_t kMaxFormats = size_t(1) << 20;

// Record numbers: (b0 and 0x7F) + 128 * (b1 and 0x7F) of the type bytes.
enum : uint32_t {
  kRowHdr = 0,
  kCellBlank = 1,
  kCellRk = 2,
  kCellError = 3,
  kCellBool = 4,
  kCellReal = 5,
  kCellSt = 6,
  kCellIsst = 7,
  kFmlaString = 8,
  kFmlaNum = 9,
  kFmlaBool = 10,
  kFmlaError = 11,
  // The short forms carry no column: the cell follows the one before it.
  kShortBlank = 12,
  kShortRk = 13,
  kShortError = 14,
  kShortBool = 15,
  kShortReal = 16,
  kShortSt = 17,
  kShortIsst = 18,
  kSSTItem = 19,
  kName = 39,
  kFont = 43,
  kFmt = 44,
  kXF = 47,
  kCellRString = 62,
  kMergeCell = 176,
  kBeginSheet = 129,
  kEndSheet = 130,
  kWsDim = 148,
  kWbProp = 153,
  kBundleSh = 156,
  kBeginCellXFs = 617,
  kEndCellXFs = 618,
};

// The XLSB wide string at At (a 32-bit count of UTF-16 units, then the
// units) into Out; the offset after it. A count beyond the record is cut to
// the units the record holds; the count 0xFFFFFFFF marks a missing string.
size_t WideAt(ByteView Record, size_t At, WideString& Out) {
  const uint32_t count = Record.U32(At);
  const size_t room = Record.Has(At, 4) ? (Record.size() - At - 4) / 2 : 0;
  const size_t n = count == 0xFFFFFFFFu ? 0 : std::min<size_t>(count, room);
  const std::span<const uint8_t> bytes = Record.Sub(At + 4, 2 * n).span();
  Out.resize(n);
  if constexpr (std::endian::native == std::endian::little) {
    if (n) std::memcpy(Out.data(), bytes.data(), 2 * n);  // the units as they are stored
  } else {
    for (size_t i = 0; i < n; ++i) Out[i] = char16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  return At + 4 + 2 * n;
}

}  // namespace

// The records of one binary part, read from its ZIP entry.
class TMSExcelX::TPackageLoad::TBinaryPart {
 public:
  explicit TBinaryPart(TPackageLoad& Load) : x_(Load.Reader), sharedValues_(Load.SharedValues) {}

  // Reads every record of entry Index, then checks its CRC-32.
  void Read(const TZipArchive& Zip, int Index) {
    const TLocalFile& entry = Zip.Entry(Index);
    const std::string_view data = entry.CompressedData;
    const std::span<const uint8_t> stored(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    x_.RowCounter = 0;
    if (entry.IsStored()) {
      // The content lies in the archive's bytes: read in place.
      Zip.Charge(entry, stored.size(), stored.size());
      buf_ = stored.data();
      cap_ = end_ = stored.size();
      size_ = int64_t(stored.size());
      Records();
      if (!entry.MatchesCRC(UpdateCRC32(0, stored)))
        throw EZipFileCRCError(Format(msg::ZipCRCError, entry.FileName.c_str()));
      return;
    }
    // Inflated straight from the archive's bytes, its CRC checked on the way;
    // the window starts no larger than the part can be.
    TZipEntryStream content(Zip, Index);
    content.ReadAhead();
    source_ = &content;
    size_ = left_ = content.Size();
    cap_ = size_t(std::min<uint64_t>({uint64_t(size_), kWindow, stored.size() * kDeflateMaxRatio + 64}));
    window_ = std::make_unique_for_overwrite<uint8_t[]>(cap_);
    buf_ = window_.get();
    Records();
    content.Finish();  // the rest of the part, when the records ended early
    source_ = nullptr;
  }

 private:
  // Makes Need bytes from pos_ lie in the window; false when the part ends
  // before. The window grows only once it is full of the part's bytes, so
  // it never takes more than twice what the part delivered.
  bool Fill(size_t Need) {
    while (end_ - pos_ < Need) {
      if (left_ <= 0 || !source_) return false;
      uint8_t* window = window_.get();
      if (pos_ > 0) {
        std::memmove(window, window + pos_, end_ - pos_);
        start_ += int64_t(pos_);
        end_ -= pos_;
        pos_ = 0;
      }
      if (end_ == cap_) {
        const size_t grown = std::min(Need, cap_ * 2);
        auto bigger = std::make_unique_for_overwrite<uint8_t[]>(grown);
        std::memcpy(bigger.get(), window, end_);
        window_ = std::move(bigger);
        window = window_.get();
        buf_ = window;
        cap_ = grown;
      }
      const int64_t want = std::min<int64_t>(int64_t(cap_ - end_), left_);
      const int64_t got = source_->Read(window + end_, want);  // raises "error" when the data end early
      if (got <= 0) {
        left_ = 0;
        return false;
      }
      end_ += size_t(got);
      left_ -= got;
    }
    return true;
  }

  int64_t Position() const { return start_ + int64_t(pos_); }

  // The record loop: header, data, ProcessRecord, until the part ends. A
  // record that would run past the part ends it.
  void Records() {
    for (;;) {
      if (end_ - pos_ < 8 && !Fill(8) && pos_ == end_) return;
      const ByteView head(buf_ + pos_, end_ - pos_);
      size_t at = 0;
      uint32_t type = 0, number = 0, size = 0;
      bool more = true;
      for (int k = 0; k < 4 && more; ++k) {
        if (at >= head.size()) return;
        const uint8_t b = head.U8(at++);
        type |= uint32_t(b) << (8 * k);
        number |= uint32_t(b & 0x7F) << (7 * k);
        more = (b & 0x80) != 0;
      }
      more = true;
      for (int k = 0; k < 4 && more; ++k) {
        if (at >= head.size()) return;
        const uint8_t b = head.U8(at++);
        size |= uint32_t(b & 0x7F) << (7 * k);
        more = (b & 0x80) != 0;
      }
      if (int64_t(size) > int64_t(head.size() - at) + left_) return;
      RecordType = type;
      RecordSize = size;
      pos_ += at;
      x_.StreamPos = Position();
      x_.DoLoadProgress(x_.StreamPos, size_);
      if (size > 0) {
        if (end_ - pos_ < size && !Fill(size)) return;
        rec_ = ByteView(buf_ + pos_, size);
        pos_ += size;
        x_.StreamPos = Position();
        x_.DoLoadProgress(x_.StreamPos, size_);
      } else {
        rec_ = ByteView();
      }
      ProcessRecord(number);
    }
  }

  void ProcessRecord(uint32_t Number) {
    x_.RecordHeader.RecType = uint16_t(RecordType);
    x_.RecordHeader.RecLen = uint16_t(RecordSize);
    if (x_.OnRecord) x_.OnRecord(&x_, x_.RecordHeader, rec_.span());
    x_.GuardRecord([&] { Act(Number); });
  }

  // What a record does, by its number: the records acted on, with the
  // least length of the fields each handler reads; other records are
  // passed over. A cell record too short for its value still moves the
  // column on, so that the short forms after it keep their places; a row
  // header too short for its row places the cells after it nowhere. Records
  // that add an entry to a list numbered by order (shared strings, fonts,
  // cell formats, sheets) take any length and keep the entries after them
  // in their place. Texts need their count; a text that runs short keeps
  // the characters that are there.
  void Act(uint32_t Number) {
    using Row = TRecordRow<void (*)(TBinaryPart&)>;
    static constexpr Row kRows[] = {
        {kRowHdr, 4,
         [](TBinaryPart& p) {
           p.row_ = p.rec_.U32(0);
           p.col_ = -1;
           p.x_.RowCounter = int32_t(std::min(p.row_, kLastRow + 1));
         },
         [](TBinaryPart& p) {
           p.row_ = kLastRow + 1;
           p.col_ = -1;
           p.x_.RowCounter = int32_t(kLastRow + 1);
         }},
        {kCellBlank, 8, [](TBinaryPart& p) { p.Blank(false); }, [](TBinaryPart& p) { p.PassCell(false); }},
        {kShortBlank, 4, [](TBinaryPart& p) { p.Blank(true); }, [](TBinaryPart& p) { p.PassCell(true); }},
        {kCellRk, 12, [](TBinaryPart& p) { p.Rk(false); }, [](TBinaryPart& p) { p.PassCell(false); }},
        {kShortRk, 8, [](TBinaryPart& p) { p.Rk(true); }, [](TBinaryPart& p) { p.PassCell(true); }},
        {kCellReal, 16, [](TBinaryPart& p) { p.Real(false); }, [](TBinaryPart& p) { p.PassCell(false); }},
        {kShortReal, 12, [](TBinaryPart& p) { p.Real(true); }, [](TBinaryPart& p) { p.PassCell(true); }},
        {kFmlaNum, 16, [](TBinaryPart& p) { p.Real(false); }, [](TBinaryPart& p) { p.PassCell(false); }},
        {kCellError, 9, [](TBinaryPart& p) { p.Error(false); }, [](TBinaryPart& p) { p.PassCell(false); }},
        {kShortError, 5, [](TBinaryPart& p) { p.Error(true); }, [](TBinaryPart& p) { p.PassCell(true); }},
        {kFmlaError, 9, [](TBinaryPart& p) { p.Error(false); }, [](TBinaryPart& p) { p.PassCell(false); }},
        {kCellBool, 9, [](TBinaryPart& p) { p.Bool(false); }, [](TBinaryPart& p) { p.PassCell(false); }},
        {kShortBool, 5, [](TBinaryPart& p) { p.Bool(true); }, [](TBinaryPart& p) { p.PassCell(true); }},
        {kFmlaBool, 9, [](TBinaryPart& p) { p.Bool(false); }, [](TBinaryPart& p) { p.PassCell(false); }},
        {kCellIsst, 12, [](TBinaryPart& p) { p.SharedText(false); }, [](TBinaryPart& p) { p.PassCell(false); }},
        {kShortIsst, 8, [](TBinaryPart& p) { p.SharedText(true); }, [](TBinaryPart& p) { p.PassCell(true); }},
        {kCellSt, 12, [](TBinaryPart& p) { p.Text(false); }, [](TBinaryPart& p) { p.PassCell(false); }},
        {kShortSt, 8, [](TBinaryPart& p) { p.Text(true); }, [](TBinaryPart& p) { p.PassCell(true); }},
        {kFmlaString, 12, [](TBinaryPart& p) { p.Text(false); }, [](TBinaryPart& p) { p.PassCell(false); }},
        {kCellRString, 13,
         [](TBinaryPart& p) {
           // A flags byte, then the text; runs and phonetic data follow it.
           p.ValueAt(false);
           WideAt(p.rec_, 9, p.text_);
           p.Report(p.column_, p.TextValue(), ictString);
         },
         [](TBinaryPart& p) { p.PassCell(false); }},
        {kSSTItem, 0,
         [](TBinaryPart& p) {
           // The flags byte at 0 tells whether runs and phonetic data follow
           // the text; an item is one record, so they are simply not read.
           WideAt(p.rec_, 1, p.text_);
           p.x_.SharedStrings.Add(p.text_);
           p.sharedValues_.emplace_back(WideStringView(p.text_));
         }},
        {kName, 9, [](TBinaryPart& p) { p.ReadName(); }},
        {kFont, 0, [](TBinaryPart& p) { p.ReadFont(); }},
        {kFmt, 6,
         [](TBinaryPart& p) {
           WideAt(p.rec_, 2, p.text_);
           p.x_.AddFormat(true, WideToAnsi(p.text_), p.rec_.U16(0), 0, -1, 0);
           p.x_.DefineFormatCode(p.rec_.U16(0), p.text_);
         }},
        {kBeginCellXFs, 0, [](TBinaryPart& p) { p.InCellXFs = true; }},
        {kEndCellXFs, 0, [](TBinaryPart& p) { p.InCellXFs = false; }},
        {kXF, 0,
         [](TBinaryPart& p) {
           if (p.InCellXFs && p.x_.XFList.size() < kMaxFormats)
             p.x_.AddFormat(false, {}, p.rec_.U16(2), p.rec_.U16(4), p.rec_.U16(12), 0);
         }},
        {kBeginSheet, 0,
         [](TBinaryPart& p) {
           p.x_.DimensionsRead = false;
           p.x_.DimLastRow = p.x_.DimLastCol = p.x_.MaxRow = p.x_.MaxCol = 0;
         }},
        {kEndSheet, 0,
         [](TBinaryPart& p) {
           TMSExcelX& x = p.x_;
           if (x.SheetIndex >= 0 && x.OnDimensions &&
               (!x.DimensionsRead || x.DimLastRow < x.MaxRow || x.DimLastCol < x.MaxCol))
             x.OnDimensions(&x, x.SheetIndex, 0, x.MaxRow + 1, 0, x.MaxCol + 1);
         }},
        {kWsDim, 16,
         [](TBinaryPart& p) {
           TMSExcelX& x = p.x_;
           const ByteView& r = p.rec_;
           if (x.SheetIndex < 0) return;
           x.DimensionsRead = true;
           x.DimLastRow = r.I32(4);
           x.DimLastCol = r.I32(12);
           if (x.OnDimensions) x.OnDimensions(&x, x.SheetIndex, r.I32(0), r.I32(4), r.I32(8), r.I32(12));
         }},
        // Workbooks in the 1904 date system count their serials from 1904-01-01.
        {kWbProp, 4, [](TBinaryPart& p) { p.x_.SetDate1904((p.rec_.U32(0) & 1) != 0); }},
        {kMergeCell, 16,
         [](TBinaryPart& p) {
           // First row, last row, first column, last column.
           TMSExcelX& x = p.x_;
           const ByteView& r = p.rec_;
           if (x.SheetIndex >= 0 && x.OnMergedCells && x.HasParseItem(ipiMergedCells) && r.U32(0) <= kLastRow &&
               r.U32(8) <= kLastCol)
             x.OnMergedCells(&x, x.SheetIndex, int32_t(r.U32(0)), int32_t(r.U32(8)),
                             int32_t(std::min(r.U32(4), kLastRow)), int32_t(std::min(r.U32(12), kLastCol)));
         }},
        {kBundleSh, 0,
         [](TBinaryPart& p) {
           // The relationship id, then the name.
           WideString id;
           WideAt(p.rec_, WideAt(p.rec_, 8, id), p.text_);
           if (p.x_.SheetNames.Count() < kMaxStoreSheets) p.x_.SheetNames.Add(u"!" + id + u"!=" + p.text_);
         }},
    };
    static constexpr auto kRecords = MakeRecordTable<kEndCellXFs + 1>(kRows);
    const Row* row = kRecords.Find(Number);
    if (!row) return;
    if (row->Holds(rec_.size()))
      row->Act(*this);
    else if (row->Short)
      row->Short(*this);
  }

  // The cell records: their column and style, then the value.
  void Blank(bool Short) {
    ValueAt(Short);
    if (x_.LoadNULLs) Report(column_, Variant::Null(), ictEmpty);
  }
  void Rk(bool Short) {
    const size_t at = ValueAt(Short);
    ReportNumber(x_.DecodeRK(rec_.U32(at)));
  }
  void Real(bool Short) {
    const size_t at = ValueAt(Short);
    ReportNumber(rec_.F64(at));
  }
  void Error(bool Short) {
    const size_t at = ValueAt(Short);
    Report(column_, ErrorValue(rec_.U8(at)), ictUnknown);
  }
  void Bool(bool Short) {
    const size_t at = ValueAt(Short);
    Report(column_, Variant(rec_.U8(at) != 0), ictBoolean);
  }
  void SharedText(bool Short) {
    const size_t at = ValueAt(Short);
    const uint32_t index = rec_.U32(at);
    static const Variant kNoText{WideStringView()};
    Report(column_, index < sharedValues_.size() ? sharedValues_[index] : kNoText, ictString);
  }
  void Text(bool Short) {
    const size_t at = ValueAt(Short);
    WideAt(rec_, at, text_);
    Report(column_, TextValue(), ictString);
  }

  // A cell record too short for its value: the short forms after it follow
  // its column, which a record too short to give it leaves unknown.
  void PassCell(bool Short) {
    if (Short)
      ++col_;
    else
      col_ = rec_.Has(0, 4) ? int64_t(rec_.U32(0)) : int64_t(kLastCol) + 1;
  }

  // Starts a cell record: its column (a short record's follows the cell
  // before it in the row) becomes column_; the offset of its value.
  size_t ValueAt(bool Short) {
    if (Short) {
      column_ = col_ + 1;
      style_ = int32_t(rec_.U32(0) & 0xFFFFFF);
    } else {
      column_ = rec_.U32(0);
      style_ = int32_t(rec_.U32(4) & 0xFFFFFF);
    }
    col_ = column_;
    return Short ? 4 : 8;
  }

  // A number under the cell's style: a date, a percent or a plain number.
  void ReportNumber(double Number) {
    Variant value;
    TVoxCellType type;
    x_.NumberValue(Number, style_, value, type);
    Report(column_, value, type);
  }

  // Reports a cell of the current row. Cells outside a worksheet part or
  // beyond the format's last row or column are dropped.
  void Report(int64_t Column, const Variant& Value, TVoxCellType CellType) {
    if (x_.SheetIndex < 0 || row_ > kLastRow || Column < 0 || Column > int64_t(kLastCol)) return;
    const int32_t row = int32_t(row_), col = int32_t(Column);
    const TAlignment alignment = x_.CellAlignment(style_, CellType);
    const int32_t format = x_.HasParseItem(ipiNumberFormats) ? x_.CellFormatSlot(style_) : -1;
    if (x_.OnCellValue) x_.OnCellValue(&x_, x_.SheetIndex, row, col, format, Value, alignment, CellType);
    x_.MaxRow = std::max(x_.MaxRow, row);
    x_.MaxCol = std::max(x_.MaxCol, col);
  }

  // text_ as a cell value. Writers that keep strings in the cells (SheetJS
  // does) repeat the same texts over and over: cells with equal texts share
  // one value. A small table, indexed by the text's hash, keeps the value of
  // a text met a second time; a text met once only leaves its hash there, so
  // that the many texts that never come back cost no look at older values.
  const Variant& TextValue() {
    if (text_.size() <= kMaxSharedText) {
      if (texts_.empty()) texts_.resize(kTextSlots);
      const size_t hash = std::hash<WideStringView>()(text_);
      TextSlot& slot = texts_[hash & (kTextSlots - 1)];
      if (slot.hash == hash && slot.value.Type() == VarType::WideString && slot.value.WideText() == text_)
        return slot.value;
      if (slot.candidate == hash) {
        slot.value = Variant(WideStringView(text_));
        slot.hash = hash;
        slot.candidate = 0;
        return slot.value;
      }
      slot.candidate = hash;
    }
    scratch_ = Variant(WideStringView(text_));
    return scratch_;
  }

  // The error text of a code, made once per code and part.
  const Variant& ErrorValue(uint8_t Code) {
    Variant& v = errors_[Code];
    if (v.IsEmpty()) v = Variant(std::string_view(ErrorText(Code)));
    return v;
  }

  void ReadName() {
    const ByteView& r = rec_;
    TXLSName& name = x_.DefinedNames.emplace_back();
    name.Options = r.U16(0);
    const size_t end = WideAt(r, 9, text_);
    name.Name = text_;
    // The formula's length and tokens, whole.
    const uint32_t length = r.U32(end);
    name.FormulaLength = uint16_t(std::min<uint32_t>(length, 0xFFFF));
    const ByteView tokens = r.Sub(end + 4, length);
    name.Formula.assign(tokens.span().begin(), tokens.span().end());
    x_.DefinedNameFormulas.emplace_back();
  }

  void ReadFont() {
    if (x_.Fonts.size() >= kMaxFormats) return;
    const ByteView& r = rec_;
    TXLSXFont& font = x_.Fonts.emplace_back();
    font.Size = r.U16(0) / 20;
    font.Italic = (r.U16(2) & 0x02) != 0;
    font.StrikeOut = (r.U16(2) & 0x08) != 0;
    font.Bold = r.U16(4) > 699;
    font.Underline = r.U8(8) != 0;
    // An indexed colour (colour type 1) gives its palette index.
    if ((r.U8(12) >> 1) == 1) font.ColorIndex = r.U8(13);
    WideAt(r, 21, font.Name);
  }

  TMSExcelX& x_;
  std::vector<Variant>& sharedValues_;
  // The part's bytes: the window [buf_, buf_ + cap_) holds the part's bytes
  // from start_ on up to end_; pos_ is the next byte to read.
  TStream* source_ = nullptr;
  std::unique_ptr<uint8_t[]> window_;
  const uint8_t* buf_ = nullptr;
  size_t cap_ = 0, pos_ = 0, end_ = 0;
  int64_t start_ = 0;
  int64_t size_ = 0;  // bytes of the part
  int64_t left_ = 0;  // bytes of the part not yet in the window
  // The record being processed: its type bytes as read, its length, its data.
  uint32_t RecordType = 0;
  uint32_t RecordSize = 0;
  ByteView rec_;
  // Styles: inside the cell XF list.
  bool InCellXFs = false;
  // The row of the last row header, the column of the last cell record in
  // it (-1 before the first), and the column and style of the cell record
  // being processed.
  uint32_t row_ = 0;
  int64_t col_ = -1;
  int64_t column_ = 0;
  int32_t style_ = 0;
  WideString text_;
  static constexpr size_t kTextSlots = 4096;
  static constexpr size_t kMaxSharedText = 256;
  struct TextSlot {
    size_t hash = 0;       // of the text of value
    size_t candidate = 0;  // of the last text met once here
    Variant value;
  };
  std::vector<TextSlot> texts_;
  Variant scratch_;
  std::array<Variant, 256> errors_;
};

void TMSExcelX::TPackageLoad::ReadBinaryPart(std::string_view PartName) {
  const int entry = Archive.IndexOfFile(PartName);
  if (entry >= 0) TBinaryPart(*this).Read(Archive, entry);
}

int TMSExcelX::TPackageLoad::BinaryWorksheetEntry(int32_t SheetNo, const std::string& Target) const {
  if (Target.empty())
    return Archive.IndexOfFile(Base + "worksheets/sheet" + std::to_string(int64_t(SheetNo) + 1) + ".bin");
  int entry = Archive.IndexOfFile(Target);
  if (entry < 0 && !Target.starts_with(Base)) entry = Archive.IndexOfFile(Base + Target);
  return entry;
}

void TMSExcelX::TPackageLoad::ReadBinaryWorksheet(int32_t SheetNo, int Entry) {
  // The cells of the part belong to the sheet of the loop, whichever sheets
  // were skipped before it.
  Reader.CurrentSheet = SheetNo;
  Reader.SheetIndex = SheetNo;
  TBinaryPart(*this).Read(Archive, Entry);
}

// ---------------------------------------------------------------------------
// The stream entry point

void TMSExcelX::LoadFromStream(TStream& Stream) {
  const int64_t start = Stream.Position();
  uint8_t head[8];
  const int64_t got = Stream.Read(head, sizeof head);
  Stream.SetPosition(start);
  if (got < int64_t(sizeof head) || !IsStorageData(std::span<const uint8_t>(head, sizeof head))) {
    TSpreadSheetFile::LoadFromStream(Stream);
    return;
  }
  // A compound document: the package is its "Package" stream.
  std::vector<uint8_t> bytes;
  uint8_t buf[65536];
  for (int64_t n; (n = Stream.Read(buf, sizeof buf)) > 0;) bytes.insert(bytes.end(), buf, buf + n);
  const std::shared_ptr<IStorage> root = StgOpenStorageOnMemory(std::move(bytes));
  if (const std::shared_ptr<IStream> package = root->OpenStream(u"Package")) {
    TOleStream stream(package);
    ReadStream(stream);
    return;
  }
  // No package inside: an encrypted one, or no workbook of ours at all.
  Load();
  CheckEncryptedPackage(*root);
}

}  // namespace gridlark
