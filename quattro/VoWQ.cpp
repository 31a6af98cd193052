#include "quattro/VoWQ.h"

#include <algorithm>

#include "model/RecordTable.h"
#include "text/VoxFormat.h"

namespace gridlark {
namespace {

// Record types of record files.
enum : uint16_t {
  rtBOF = 0,
  rtDimensions = 6,
  rtColumnWidth = 8,
  rtBlank = 12,
  rtInteger = 13,
  rtNumber = 14,
  rtLabel = 15,
  rtFormula = 16,
  rtFormulaText = 51,
  rtColumnRows = 150,
  rtSheetBegin = 202,
  rtSheetEnd = 203,
  rtSheetName = 204,
  rtStyle = 206,
};

// The DOS formats were written in the PC's code page.
constexpr uint32_t kDosCodePage = 437;

std::vector<uint8_t> ReadRest(TStream& Stream) {
  std::vector<uint8_t> bytes;
  const int64_t left = Stream.Size() - Stream.Position();
  if (left > 0) bytes.reserve(size_t(left));
  uint8_t chunk[65536];
  for (int64_t n; (n = Stream.Read(chunk, sizeof chunk)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
  return bytes;
}

}  // namespace

void TQuattroPro::Load() {
  TSpreadSheetFile::Load();
  formatByteSlots_.fill(-1);
  SummaryInformation.Clear();
  SharedStrings.Clear();
}

void TQuattroPro::LoadFromFile(const std::string& Name) {
  TSpreadSheetFile::LoadFromFile(Name);
  if (StgIsStorageFile(FileName)) {
    const std::shared_ptr<IStorage> root = StgOpenStorage(FileName);
    Version = qvQP9;
    ReadNotebook(*root);
    return;
  }
  TFileStream stream(FileName);
  stream.SetPosition(0);
  ReadRecordFile(stream);
}

void TQuattroPro::ReadRecordFile(TStream& Stream) {
  TSpreadSheetFile::ReadStream(Stream);
  CurrentSheet = 0;
  Stream.SetPosition(0);
  const std::vector<uint8_t> bytes = ReadRest(Stream);
  ReadRecords(ByteView(bytes), false);
}

void TQuattroPro::ReadStream(TStream& Stream) {
  TSpreadSheetFile::ReadStream(Stream);
  const std::shared_ptr<IStorage> root = StgOpenStorageOnMemory(ReadRest(Stream));
  Version = qvQP9;
  ReadNotebook(*root);
}

void TQuattroPro::ReadRecords(ByteView Bytes, bool Notebook) {
  // Runs may repeat one value over many cells; what they can add without
  // value bytes of their own grows with the file, up to what any load may
  // repeat.
  repeatBudget_ = std::min<int64_t>(kRepeatBase + kRepeatPerByte * int64_t(Bytes.size()), kMaxRepeatedCells);
  const int64_t total = int64_t(Bytes.size());
  notebook_ = Notebook;
  size_t pos = 0;
  // The loop ends with the data, whatever a length says: a header cut short
  // holds no record, a record cut short is decoded with the bytes it has.
  while (Bytes.Has(pos, 4)) {
    RecordHeader.RecType = Bytes.U16(pos);
    RecordHeader.RecLen = Bytes.U16(pos + 2);
    pos += 4;
    if (Notebook) {
      ReadCount = int64_t(pos);
      DoLoadProgress(ReadCount, total);
    }
    RecordData = Bytes.Sub(pos, RecordHeader.RecLen);
    pos += RecordData.size();
    if (Notebook) {
      ReadCount = int64_t(pos);
      DoLoadProgress(ReadCount, total);
    }
    if (!Notebook || Version != qvQP9 || !DecodeQPWRecord()) DecodeWQRecord();
  }
  RecordData = ByteView();
}

// The records of record files: type, the least length of the fields each
// handler reads in the cell layouts of .WQ1 and .WKQ, .WQ2, .WB1 to .WB3
// and the others, and the handler. A record cut off by the end of the file
// is decoded with the bytes it has, like any other: its fields must be
// there. Texts need the cell's place; a text that runs short keeps the
// bytes that are there. A sheet record too short for its number places the
// cells after it on no sheet.
bool TQuattroPro::DecodeWQRecord() {
  if (OnRecord) OnRecord(this, RecordHeader, RecordData.span());
  const uint16_t type = RecordHeader.RecType;
  // A notebook's own records reuse the classic numbers for other things:
  // only a beginning-of-file record, which names an older format kept in a
  // compound document, means what it says there.
  if (notebook_ && Version == qvQP9 && type != rtBOF) return false;
  using Row = TRecordRow<void (*)(TQuattroPro&), 4>;
  static constexpr auto label = [](TQuattroPro& q) { q.ReportLabel(q.RecordHeader.RecType == rtFormulaText); };
  static constexpr Row kRows[] = {
      // One too short for its version word stands after the end record of
      // files written by Quattro Pro 6: it names nothing.
      {rtBOF, 2, [](TQuattroPro& q) { q.DecodeBof(); }},
      {rtDimensions, {8, 10, 8, 8}, [](TQuattroPro& q) { q.DecodeDimensions(); }},
      {rtColumnWidth, 3,
       [](TQuattroPro& q) {  // column word, width byte
         if (q.OnColumnWidth) q.OnColumnWidth(&q, 0, q.RecordData.U16(0), q.RecordData.U8(2));
       }},
      {rtBlank, {5, 6, 6, 5},
       [](TQuattroPro& q) {
         if (q.LoadNULLs) q.ReportWQCell(Variant::Null(), taLeftJustify, ictEmpty);
       }},
      {rtInteger, {7, 8, 8, 7},
       [](TQuattroPro& q) {
         // At 6 in a record of 8 bytes, else at 5; not in one cut off inside it.
         const size_t at = q.RecordHeader.RecLen == 8 ? 6 : 5;
         if (q.RecordData.Has(at, 2))
           q.ReportWQCell(Variant(int32_t(q.RecordData.I16(at))), taRightJustify, ictInteger);
       }},
      {rtNumber, {13, 14, 14, 14},
       [](TQuattroPro& q) { q.ReportWQCell(Variant(q.RecordData.F64(q.ValueOffset())), taRightJustify, ictDecimal); }},
      {rtLabel, {5, 6, 6, 5}, label},
      {rtFormulaText, {5, 6, 6, 5}, label},
      {rtFormula, {13, 14, 14, 14}, [](TQuattroPro& q) { q.ReportFormula(); }},
      {rtColumnRows, 0, [](TQuattroPro&) {}},  // first and last row of each column: nothing to show
      // The DOS formats use the sheet numbers for settings of their one sheet.
      {rtSheetBegin, 1,
       [](TQuattroPro& q) {
         if (q.DosFormat()) return;
         q.CurrentSheet = q.RecordData.U8(0);
         q.AnnounceNotebookSheet(q.CurrentSheet, DefaultSheetCaption(q.CurrentSheet));
       },
       [](TQuattroPro& q) {
         if (!q.DosFormat()) q.CurrentSheet = kMaxSheets;
       }},
      {rtSheetEnd, 0,
       [](TQuattroPro& q) {
         if (!q.DosFormat()) ++q.CurrentSheet;
       }},
      {rtSheetName, 0,
       [](TQuattroPro& q) {
         if (!q.DosFormat()) q.DecodeSheetName();
       }},
      {rtStyle, 0, [](TQuattroPro&) {}},
  };
  static constexpr auto kRecords = MakeRecordTable<rtStyle + 1>(kRows);
  const Row* row = kRecords.Find(type);
  if (!row) return false;
  const auto layout = [this] {
    switch (Version) {
      case qvWQ1:
      case qvWKQ: return 0;
      case qvWQ2: return 1;
      case qvWB1:
      case qvWB2:
      case qvWB3: return 2;
      default: return 3;
    }
  };
  GuardRecord([&] {
    if (row->Holds(RecordData.size(), layout))
      row->Act(*this);
    else if (row->Short)
      row->Short(*this);
  });
  return true;
}

void TQuattroPro::DecodeBof() {
  switch (RecordData.U16(0)) {
    case 0x0101:
    case 0x5120: Version = qvWQ1; break;
    case 0x0102:
    case 0x5121: Version = qvWQ2; break;
    case 0x0A0B: Version = qvWKQ; break;
    case 0x1001: Version = qvWB1; break;
    case 0x1002: Version = qvWB2; break;
    case 0x1007: Version = qvWB3; break;
    case 0x0017: break;
    default: throw EVoxFileFormatException(msg::InvalidFileFormat);
  }
}

void TQuattroPro::DecodeDimensions() {
  if (!OnDimensions) return;
  const ByteView d = RecordData;
  // .WQ2 gives first column, row and page, then last column, row and page,
  // as words; the others first and last cell as column, row.
  if (Version == qvWQ2) OnDimensions(this, 0, d.U16(2), d.U16(8), d.U16(0), d.U16(6));
  else OnDimensions(this, 0, d.U16(2), d.U16(6), d.U8(0), d.U8(4));
}

void TQuattroPro::DecodeSheetName() {
  const WideString name = RecordText(0);
  if (CurrentSheet >= 0 && CurrentSheet < Sheets.Count()) Sheets.Items(CurrentSheet).Caption = name;
  if (OnSheetName) OnSheetName(this, name, CurrentSheet);
}

void TQuattroPro::AnnounceNotebookSheet(int32_t Index, const WideString& Caption) {
  if (Index >= 0 && Index < kMaxSheets) AnnounceSheet(Index, Caption);
}

TQuattroPro::CellPlace TQuattroPro::PlaceOfCell() const {
  const ByteView d = RecordData;
  switch (Version) {
    case qvWQ1:
    case qvWKQ: return {CurrentSheet, d.U16(3), d.U16(1), d.U8(0)};
    case qvWQ2: return {CurrentSheet, d.U16(2), d.U16(0), d.U8(5)};
    case qvWB1:
    case qvWB2:
    case qvWB3: return {d.U8(1), d.U16(2), d.U8(0), d.U16(4)};
    default: return {CurrentSheet, d.U16(2), d.U16(0), d.U8(4)};
  }
}

void TQuattroPro::ReportWQCell(const Variant& Value, TAlignment Alignment, TVoxCellType CellType) {
  if (!OnCellValue) return;
  const CellPlace at = PlaceOfCell();
  int32_t format = at.Format;
  if (HasParseItem(ipiNumberFormats)) {
    // .WQ1 and .WKQ cells keep a Lotus format byte; the others a byte or
    // word of another meaning, which is not read: General.
    if (Version == qvWQ1 || Version == qvWKQ) {
      int32_t& slot = formatByteSlots_[uint8_t(at.Format)];
      if (slot < 0) slot = NumberFormatIndex(LotusFormatCode(uint8_t(at.Format)));
      format = slot;
    } else {
      format = 0;
    }
  }
  Report(at.Sheet, at.Row, at.Column, format, Value, Alignment, CellType);
}

void TQuattroPro::Report(int32_t Sheet, int64_t Row, int64_t Column, int32_t Format, const Variant& Value,
                         TAlignment Alignment, TVoxCellType CellType) {
  if (!OnCellValue || Sheet < 0 || Sheet >= kMaxSheets || Row < 0 || Row >= kMaxRows || Column < 0 ||
      Column >= kMaxColumns)
    return;
  OnCellValue(this, Sheet, int32_t(Row), int32_t(Column), Format, Value, Alignment, CellType);
}

WideString TQuattroPro::RecordText(size_t At) {
  std::string_view bytes = At < RecordData.size() ? RecordData.Chars(At, RecordData.size() - At) : std::string_view();
  // What follows a NUL is left over from earlier contents of the cell.
  bytes = bytes.substr(0, bytes.find('\0'));
  if (!DosFormat()) return AnsiToWide(bytes);
  if (!dosPageReady_) {
    dosPage_.Select(kDosCodePage);
    dosPageReady_ = true;
  }
  return dosPage_.Decode(bytes);
}

void TQuattroPro::ReportLabel(bool FormulaResult) {
  // The DOS formats keep a length byte before the text, and no prefix
  // before a formula's text; the others end the text with a NUL.
  size_t prefixAt, textAt;
  switch (Version) {
    case qvWQ1:
      prefixAt = 5;
      textAt = FormulaResult ? 6 : 7;
      break;
    case qvWQ2:
      prefixAt = 6;
      textAt = FormulaResult ? 7 : 8;
      break;
    case qvWB1:
    case qvWB2:
    case qvWB3:
      prefixAt = 6;
      textAt = 7;
      break;
    default:
      prefixAt = 5;
      textAt = 6;
  }
  const bool prefixed = !FormulaResult || !(Version == qvWQ1 || Version == qvWQ2);
  const TAlignment alignment = prefixed ? PrefixAlignment(RecordData.U8(prefixAt)) : taLeftJustify;
  ReportWQCell(Variant(RecordText(textAt)), alignment, ictString);
}

void TQuattroPro::ReportFormula() {
  // The value computed when the file was saved; a NaN stands for a text
  // result (given by the formula text record that follows) or an error.
  const double v = RecordData.F64(ValueOffset());
  ReportWQCell(Variant(IsNanBits(v) ? 0.0 : v), taLeftJustify, ictDecimal);
}

}  // namespace gridlark
