// Notebooks: the main stream of a compound document, with a string table,
// sheet records, and column blocks whose cell runs describe consecutive
// rows of one column.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>

#include "model/RecordTable.h"
#include "quattro/VoWQ.h"

namespace gridlark {
namespace {

enum : uint16_t {
  rtVersion = 0x0001,
  rtAuthors = 0x0005,
  rtStringTable = 0x0407,
  rtSheet = 0x0601,
  rtSheetEnd = 0x0602,
  rtColumnWidth = 0x0634,
  rtColumnBegin = 0x0A01,
  rtColumnEnd = 0x0A02,
  rtColumnWidths = 0x0A04,
  rtCellRun = 0x0C01,
  rtFormulaText = 0x0C02,
  rtBlankCell = 0x0C70,
  rtLabelCell = 0x0C72,
  rtIntegerCell = 0x0C73,
  rtNumberCell = 0x0C74,
  rtNumberCell2 = 0x0C75,
  rtFormulaCell = 0x0C76,
  rtCellEnd = 0x0C80,
};

// Cell types of a run entry.
enum : uint8_t {
  ctBlank = 1,
  ctWord = 2,         // 0 to 65535
  ctShort = 3,        // -32768 to 32767
  ctPacked = 4,       // DecodeRK
  ctDouble = 5,
  ctString = 6,       // word string number
  ctStringLong = 7,   // dword string number
  ctFormula = 8,      // the double computed last, then 6 bytes
  ctError = 30,
  ctUnknown = 31,
};

// Bytes of the value of a run entry by cell type.
size_t RunValueSize(uint8_t Type) {
  switch (Type) {
    case ctWord:
    case ctShort:
    case ctString:
    case ctError: return 2;
    case ctPacked:
    case ctStringLong: return 4;
    case ctDouble: return 8;
    case ctFormula: return 14;
    default: return 0;
  }
}

Variant WholeNumber(int64_t Value) {
  if (Value >= INT32_MIN && Value <= INT32_MAX) return Variant(int32_t(Value));
  return Variant(double(Value));
}


}  // namespace

void TQuattroPro::ReadNotebook(const IStorage& Storage) {
  IEnumSTATSTG elements = Storage.EnumElements();
  elements.Reset();
  STATSTG element;
  bool found = false;
  while (!found && elements.Next(element))
    found = element.type == STGTY_STREAM && UpperAscii(element.pwcsName).find(u"_MAIN") != WideString::npos;
  if (!found) throw EVoxFileFormatException(msg::InvalidFileFormat);
  const std::shared_ptr<IStream> stream = Storage.OpenStream(element.pwcsName);
  if (!stream) throw EOleSysError(Format(msg::OleNotFound, WideToAnsi(element.pwcsName).c_str()));
  // The stream's size is what its sector chain delivers, so the file's own
  // size bounds it.
  std::vector<uint8_t> bytes(size_t(stream->Size()));
  bytes.resize(size_t(std::max<int64_t>(stream->Read(bytes.data(), int64_t(bytes.size())), 0)));
  ReadMainStream(ByteView(bytes));
}

void TQuattroPro::ReadMainStream(ByteView Bytes) {
  CurrentSheet = 0;
  CurrentColumn = -1;
  ReadCount = 0;
  ReadRecords(Bytes, true);
}

// The records of a notebook: type, the least length of the fields each
// handler reads, and the handler. A string that runs past its record reads
// as empty. A sheet record too short for its dimensions still gives the
// cells after it their sheet, and a column block too short for its column
// places them in no column.
bool TQuattroPro::DecodeQPWRecord() {
  if (OnRecord) OnRecord(this, RecordHeader, RecordData.span());
  using Row = TRecordRow<void (*)(TQuattroPro&)>;
  static constexpr Row kRows[] = {
      {rtVersion, 0, [](TQuattroPro& q) { q.Version = qvQP9; }},
      {rtAuthors, 0,
       [](TQuattroPro& q) {
         if (q.HasParseItem(ipiSummaryInformation)) q.DecodeSummary();
       }},
      {rtStringTable, 12, [](TQuattroPro& q) { q.DecodeStringTable(); }},
      {rtSheet, 14, [](TQuattroPro& q) { q.DecodeSheet(); },
       [](TQuattroPro& q) { q.CurrentSheet = q.RecordData.Has(0, 2) ? q.RecordData.U16(0) : kMaxSheets; }},
      {rtSheetEnd, 0, [](TQuattroPro&) {}},
      {rtCellEnd, 0, [](TQuattroPro&) {}},
      {rtColumnWidth, 6,
       [](TQuattroPro& q) {
         const ByteView d = q.RecordData;
         if (q.OnColumnWidth && q.CurrentSheet < kMaxSheets && d.U16(0) < kMaxColumns)
           q.OnColumnWidth(&q, q.CurrentSheet, d.U16(0), d.U16(4) / 256);
       }},
      {rtColumnBegin, 2, [](TQuattroPro& q) { q.CurrentColumn = q.RecordData.U16(0); },
       [](TQuattroPro& q) { q.CurrentColumn = -1; }},
      {rtColumnEnd, 0, [](TQuattroPro& q) { q.CurrentColumn = -1; }},
      {rtColumnWidths, 4,
       [](TQuattroPro& q) {
         const ByteView d = q.RecordData;
         if (q.OnColumnWidth)
           for (int32_t c = d.U8(0); c <= d.U8(1); ++c) q.OnColumnWidth(&q, 0, c, d.U16(2) / 256);
       }},
      {rtCellRun, 8, [](TQuattroPro& q) { q.DecodeCellRun(); }},
      {rtFormulaText, 6,
       [](TQuattroPro& q) {
         // The text a formula gave, for the formula cell of a run before it.
         const ByteView d = q.RecordData;
         WideString text;
         q.ReadQPWString(6, text);
         q.Report(q.CurrentSheet, d.U32(2), d.U16(0), q.HasParseItem(ipiNumberFormats) ? 0 : -1, Variant(text),
                  taLeftJustify, ictString);
       }},
      // Single cells: column word, row dword, then the value at 6 (whose
      // first dword is taken for the format).
      {rtBlankCell, 6,
       [](TQuattroPro& q) {
         if (q.LoadNULLs) q.ReportSingleCell(Variant::Null(), taLeftJustify, ictEmpty);
       }},
      {rtLabelCell, 7,
       [](TQuattroPro& q) {
         const ByteView d = q.RecordData;
         std::string_view text = d.Chars(7, d.size() - 7);
         text = text.substr(0, text.find('\0'));
         q.ReportSingleCell(Variant(std::string(text)), taLeftJustify, ictString);
       }},
      {rtIntegerCell, 8,
       [](TQuattroPro& q) { q.ReportSingleCell(Variant(int32_t(q.RecordData.U16(6))), taRightJustify, ictInteger); }},
      {rtNumberCell, 14,
       [](TQuattroPro& q) { q.ReportSingleCell(Variant(q.RecordData.F64(6)), taRightJustify, ictDecimal); }},
      {rtNumberCell2, 14,
       [](TQuattroPro& q) { q.ReportSingleCell(Variant(q.RecordData.F64(6)), taRightJustify, ictDecimal); }},
      {rtFormulaCell, 14,
       [](TQuattroPro& q) {
         const double v = q.RecordData.F64(6);
         q.ReportSingleCell(Variant(IsNanBits(v) ? 0.0 : v), taLeftJustify, ictDecimal);
       }},
  };
  static constexpr auto kRecords = MakeRecordTable<rtCellEnd + 1>(kRows);
  const Row* row = kRecords.Find(RecordHeader.RecType);
  if (!row) return false;
  GuardRecord([&] {
    if (row->Holds(RecordData.size()))
      row->Act(*this);
    else if (row->Short)
      row->Short(*this);
  });
  return true;
}

int32_t TQuattroPro::ReadQPWString(size_t Offset, WideString& Text) const {
  const ByteView d = RecordData;
  const uint16_t length = d.U16(Offset);
  Text.clear();
  if (!d.Has(Offset, 3)) return length;
  const size_t at = Offset + 3;
  if (d.U8(Offset + 2) & 1) {
    if (d.Has(at, 2 * size_t(length))) {
      Text.resize(length);
      for (size_t i = 0; i < length; ++i) Text[i] = char16_t(d.U16(at + 2 * i));
    }
  } else if (d.Has(at, length)) {
    Text = AnsiToWide(d.Chars(at, length));
  }
  return length;
}

double TQuattroPro::DecodeRK(uint32_t Value) {
  const uint32_t high = Value & ~3u;
  double number = (Value & 2) ? int32_t(high) / 4.0 : std::bit_cast<double>(uint64_t(high) << 32);
  if (Value & 1) number /= 100;
  return number;
}

void TQuattroPro::DecodeSummary() {
  WideString author, lastAuthor;
  const int32_t length = ReadQPWString(0, author);
  ReadQPWString(size_t(length) + 4, lastAuthor);
  SummaryInformation.Author = WideToAnsi(author);
  SummaryInformation.LastAuthor = WideToAnsi(lastAuthor);
}

void TQuattroPro::DecodeStringTable() {
  const ByteView d = RecordData;
  const int32_t count = d.I32(0);
  // An entry is its string and one more byte, the NUL: L + 4 bytes, or
  // 2L + 4 for 16-bit characters. Each takes at least four bytes, so the
  // record bounds the loop.
  size_t at = 12;
  for (int32_t i = 0; i < count && d.Has(at, 3); ++i) {
    WideString text;
    const size_t length = size_t(ReadQPWString(at, text));
    at += ((d.U8(at + 2) & 1) ? 2 * length : length) + 4;
    SharedStrings.Add(text);
  }
}

void TQuattroPro::DecodeSheet() {
  const ByteView d = RecordData;
  CurrentSheet = d.U16(0);
  if (CurrentSheet >= kMaxSheets) return;
  WideString caption;
  ReadQPWString(18, caption);
  if (caption.empty()) caption = DefaultSheetCaption(CurrentSheet);
  AnnounceNotebookSheet(CurrentSheet, caption);
  if (OnDimensions) OnDimensions(this, CurrentSheet, d.I32(6), d.I32(10), d.U16(2), d.U16(4));
}

WideString TQuattroPro::SharedString(int64_t Index) const {
  if (Index >= 1 && Index <= SharedStrings.Count()) return SharedStrings.Get(int(Index - 1));
  char hex[16];
  std::snprintf(hex, sizeof hex, "#%08X", unsigned(uint32_t(Index)));
  return AnsiToWide(hex);
}

void TQuattroPro::DecodeCellRun() {
  const ByteView d = RecordData;
  const int64_t firstRow = d.U32(0);
  const int64_t count = d.U32(4);
  if (!OnCellValue || CurrentColumn < 0 || CurrentColumn >= kMaxColumns || CurrentSheet >= kMaxSheets) return;
  size_t p = 8;
  // Entries stand for consecutive rows from firstRow on, count cells in all.
  for (int64_t i = 0; i < count && p < d.size() && firstRow + i < kMaxRows;) {
    const uint8_t flags = d.U8(p++);
    int32_t format = 0;
    if (flags & 0x80) {
      // A style number; shown through number formats, the cell is General.
      if (!HasParseItem(ipiNumberFormats)) format = d.U16(p);
      p += 2;
    }
    int64_t repeat = 1;
    bool shared = false;
    if (flags & 0x40) {
      repeat = d.U16(p);
      p += 2;
      shared = (flags & 0x20) != 0;
    }
    const uint8_t type = flags & 0x1F;
    const size_t size = RunValueSize(type);
    // A shared entry holds its first value and the step from one cell to
    // the next, both in the form of the cell type; the others hold one value
    // per cell.
    const size_t step = p + size;
    bool hasStep = false;
    if (shared) {
      if (!d.Has(p, size)) break;
      hasStep = d.Has(step, size);
    }
    const size_t first = p;
    if (shared) p += 2 * size;
    // Blank cells are reported only when asked for, cells of types we do
    // not know never.
    const bool reported = type == ctBlank ? LoadNULLs : (size > 0 || type == ctUnknown);
    const int64_t cells = reported ? std::min(repeat, count - i) : 0;
    for (int64_t k = 0; k < cells; ++k) {
      const int64_t row = firstRow + i + k;
      if (row >= kMaxRows) break;
      size_t at = first;
      if (shared) {
        if (k > 0 && !hasStep) break;
      } else {
        if (!d.Has(p, size)) break;
        at = p;
        p += size;
      }
      // Cells that take no bytes of their own draw on the budget.
      if (k > 0 && (shared || size == 0) && --repeatBudget_ < 0) break;
      const int64_t n = shared ? k : 0;  // steps from the first value
      const double steps = double(n);
      switch (type) {
        case ctBlank:
          if (LoadNULLs) Report(CurrentSheet, row, CurrentColumn, format, Variant::Null(), taLeftJustify, ictEmpty);
          break;
        case ctWord:
          Report(CurrentSheet, row, CurrentColumn, format, WholeNumber(d.U16(at) + n * d.U16(step)), taRightJustify,
                 ictInteger);
          break;
        case ctShort:
          Report(CurrentSheet, row, CurrentColumn, format, WholeNumber(d.I16(at) + n * d.I16(step)), taRightJustify,
                 ictInteger);
          break;
        case ctPacked:
          Report(CurrentSheet, row, CurrentColumn, format,
                 Variant(DecodeRK(d.U32(at)) + (n ? steps * DecodeRK(d.U32(step)) : 0.0)), taRightJustify, ictDecimal);
          break;
        case ctDouble:
          Report(CurrentSheet, row, CurrentColumn, format, Variant(d.F64(at) + (n ? steps * d.F64(step) : 0.0)),
                 taRightJustify, ictDecimal);
          break;
        case ctFormula: {
          const double v = d.F64(at) + (n ? steps * d.F64(step) : 0.0);
          Report(CurrentSheet, row, CurrentColumn, format, Variant(IsNanBits(v) ? 0.0 : v), taRightJustify,
                 ictDecimal);
          break;
        }
        case ctString:
          Report(CurrentSheet, row, CurrentColumn, format, Variant(SharedString(d.U16(at) + n * d.U16(step))),
                 taLeftJustify, ictString);
          break;
        case ctStringLong:
          Report(CurrentSheet, row, CurrentColumn, format,
                 Variant(SharedString(int64_t(d.U32(at)) + n * int64_t(d.U32(step)))), taLeftJustify, ictString);
          break;
        case ctError:
          Report(CurrentSheet, row, CurrentColumn, format,
                 Variant(u"#ERR" + AnsiToWide(std::to_string(d.U16(at) + n * d.U16(step)))), taLeftJustify,
                 ictString);
          break;
        case ctUnknown:
          Report(CurrentSheet, row, CurrentColumn, format, Variant(WideString(u"#unknown#")), taLeftJustify, ictString);
          break;
        default: break;
      }
    }
    i += repeat;
  }
}

void TQuattroPro::ReportSingleCell(const Variant& Value, TAlignment Alignment, TVoxCellType CellType) {
  const ByteView d = RecordData;
  Report(CurrentSheet, d.U32(2), d.U16(0), d.I32(6), Value, Alignment, CellType);
}

}  // namespace gridlark
