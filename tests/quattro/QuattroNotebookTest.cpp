// Quattro Pro notebooks: compound documents written by the test compound
// writer around a main stream of notebook records.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <tuple>

#include "QuattroWriter.h"
#include "quattro/VoWQ.h"

namespace gridlark::test {
namespace {

void LoadNotebook(TQuattroPro& reader, const std::vector<uint8_t>& compound) {
  TSpanStream stream(compound);
  reader.LoadFromStream(stream);
}

std::string Text(TQuattroPro& reader, int sheet, int row, int col) {
  return sheet < reader.Sheets.Count() ? CellText(reader.Sheets.Items(sheet).Cells, row, col) : "<no sheet>";
}

const TVoxCell* CellAt(TQuattroPro& reader, int sheet, int row, int col) {
  if (sheet >= reader.Sheets.Count()) return nullptr;
  TSpreadSheetCells& cells = reader.Sheets.Items(sheet).Cells;
  return row < cells.Count() ? cells.GetCell(col, row) : nullptr;
}

// Every cell reported, as (sheet, row, column, text).
struct Reported {
  int sheet, row, col;
  std::string text;
  bool operator==(const Reported&) const = default;
};
std::vector<Reported> Collect(TQuattroPro& reader, const std::vector<uint8_t>& compound) {
  std::vector<Reported> out;
  reader.OnCellValue = [&](TCustomSpreadSheetFile*, int32_t s, int32_t r, int32_t c, int32_t, const Variant& v,
                           TAlignment, TVoxCellType) {
    out.push_back({s, r, c, v.Type() == VarType::Null ? "<null>" : WideToUtf8(v.AsWideString())});
  };
  LoadNotebook(reader, compound);
  return out;
}

// A cell record cut short of the fields its value needs reports no cell
// and reaches OnRecord as it is; from its least length on it reports its
// cell.
TEST(QuattroNotebook, ShortCellRecordsReportNoCell) {
  const Bytes place = Bytes().u16(1).u32(2);  // column, row
  const struct {
    uint16_t type;
    Bytes body;
    size_t first;  // the least length that reports a cell
  } cases[] = {
      {0x0C70, place, 6},
      {0x0C72, Bytes(place).u8(0).str("ab").u8(0), 7},
      {0x0C73, Bytes(place).u16(7), 8},
      {0x0C74, Bytes(place).f64(1.5), 14},
      {0x0C75, Bytes(place).f64(1.5), 14},
      {0x0C76, Bytes(place).f64(1.5), 14},
      {0x0C02, Bytes(place).raw(QString("ab").data), 6},
      {0x0C01, Bytes().u32(2).u32(1).raw(Entry(2).u16(7).data), 11},  // a run of one entry
  };
  for (const auto& c : cases) {
    for (size_t length = 0; length <= c.first; ++length) {
      Bytes body = c.body;
      body.data.resize(length);
      TQuattroPro reader;
      test::RecordWatch watch;
      watch.Attach(reader, c.type, length);
      LoadNotebook(reader, NotebookWriter().Sheet(0).ColumnBegin(1).Record(c.type, body).ColumnEnd().Build());
      const std::string what = "type " + std::to_string(c.type) + ", " + std::to_string(length) + " bytes";
      EXPECT_EQ(watch.cells, length < c.first ? 0 : 1) << what;
      EXPECT_EQ(watch.seen, 1) << what;
    }
  }
}

// A sheet record too short for its number, or a column block too short for
// its column, leaves the cells after it without a place: they are dropped.
// One that has its number keeps its cells on that sheet.
TEST(QuattroNotebook, ShortSheetAndColumnRecords) {
  NotebookWriter nb;
  nb.Sheet(0).ColumnBegin(1).Record(0x0A01, Bytes().u8(2)).Run(0, 1, Entry(2).u16(5)).ColumnEnd();
  nb.Record(0x0601, Bytes().u8(1)).Column(3, 0, 1, Entry(2).u16(6));
  nb.Record(0x0601, Bytes().u16(1).u16(0)).Column(4, 0, 1, Entry(2).u16(8));
  TQuattroPro reader;
  EXPECT_EQ(Collect(reader, nb.Build()), (std::vector<Reported>{{1, 0, 4, "8"}}));
}

TEST(QuattroNotebook, MainStreamIsFoundByItsUpperCasedName) {
  const NotebookWriter nb = NotebookWriter().Strings({"hello"}).Sheet(0, "Data").Column(1, 2, 1, Entry(7).u32(1));
  for (const std::u16string name : {u"NativeContent_MAIN", u"PerfectOffice_main"}) {
    TQuattroPro reader;
    LoadNotebook(reader, nb.Build(name));
    EXPECT_EQ(reader.Version, qvQP9);
    ASSERT_EQ(reader.Sheets.Count(), 1);
    EXPECT_EQ(reader.Sheets.Items(0).Caption, u"Data");
    EXPECT_EQ(Text(reader, 0, 2, 1), "hello");
  }
  CompoundWriter other;
  other.AddStorage(0, u"Storage_MAIN");
  other.AddStream(0, u"Contents", nb.Data());
  TQuattroPro reader;
  try {
    LoadNotebook(reader, other.Build());
    FAIL() << "a notebook without main stream loaded";
  } catch (const EVoxFileFormatException& e) {
    EXPECT_STREQ(e.what(), "Invalid file version or file format.");
  }
  // A stream that is no compound document fails with the storage's error.
  TQuattroPro plain;
  const std::vector<uint8_t> bytes = QuattroWriter().Bof(kBofWB2).Data();
  TSpanStream stream(bytes);
  EXPECT_THROW(plain.LoadFromStream(stream), EOleSysError);
}

TEST(QuattroNotebook, SheetsTakeTheirNamesOrDefaultCaptions) {
  NotebookWriter nb;
  nb.Sheet(0, "Numbers").SheetEnd().Sheet(1).SheetEnd().Sheet(4, "Far").SheetEnd();
  TQuattroPro reader;
  std::vector<std::array<int, 5>> dims;
  reader.OnDimensions = [&](TCustomSpreadSheetFile*, int32_t s, int32_t fr, int32_t lr, int32_t fc, int32_t lc) {
    dims.push_back({s, fr, lr, fc, lc});
  };
  LoadNotebook(reader, nb.Build());
  ASSERT_EQ(reader.Sheets.Count(), 5);
  const char16_t* captions[] = {u"Numbers", u"Sheet2", u"Sheet3", u"Sheet4", u"Far"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(reader.Sheets.Items(i).Caption, captions[i]);
  const std::vector<std::array<int, 5>> expected = {{0, 0, 99, 0, 9}, {1, 0, 99, 0, 9}, {4, 0, 99, 0, 9}};
  EXPECT_EQ(dims, expected);
}

// The notebook's records 0x0006 (a font) and 0x000C (a function name) are
// no dimensions or blank cells: they must not create a sheet before the
// notebook names its first one.
TEST(QuattroNotebook, ClassicRecordNumbersMeanNothingInANotebook) {
  NotebookWriter nb;
  nb.Record(0x0006, Bytes().u16(1).u16(5).u8(0).str("Arial").u8(0))
      .Record(0x000C, Bytes().u16(4).u16(3).u8(0).str("AND").u8(0))
      .Record(0x000E, Bytes().zeros(14))
      .Sheet(0, "Numbers")
      .Column(0, 0, 1, Entry(2).u16(5));
  TQuattroPro reader;
  LoadNotebook(reader, nb.Build());
  ASSERT_EQ(reader.Sheets.Count(), 1);
  EXPECT_EQ(reader.Sheets.Items(0).Caption, u"Numbers");
  EXPECT_EQ(Text(reader, 0, 0, 0), "5");
  EXPECT_EQ(Text(reader, 0, 0, 1), "<hole>");
}

TEST(QuattroNotebook, RunEntriesOfEveryType) {
  NotebookWriter nb;
  nb.Strings({"one", "two", "three"}).Sheet(0);
  Bytes run;
  run.raw(Entry(1).data)
      .raw(Entry(2).u16(65535).data)
      .raw(Entry(3).u16(0xFFFF).data)
      .raw(Entry(3).u16(0x8000).data)
      .raw(Entry(4).u32((400u << 2) | 2).data)
      .raw(Entry(4).u32((400u << 2) | 3).data)
      .raw(Entry(4).u32(0x3FF00000u).data)
      .raw(Entry(4).u32(0x3FF00001u).data)
      .raw(Entry(5).f64(1.2345432e12).data)
      .raw(Entry(6).u16(2).data)
      .raw(Entry(7).u32(3).data)
      .raw(Entry(7).u32(0).data)
      .raw(Entry(6).u16(4).data)
      .raw(Entry(8).f64(62).u16(0).u32(2).data)
      .raw(Entry(8).u64(0x7FFD000000000000ull).u16(0).u32(9).data)
      .raw(Entry(30).u16(7).data)
      .raw(Entry(31).data)
      .raw(Bytes().u8(0x80 | 2).u16(12).u16(41689).data);
  nb.Column(3, 10, 18, run);
  TQuattroPro reader;
  std::vector<std::tuple<int, TAlignment, TVoxCellType, int>> kinds;  // row, alignment, type, format
  reader.LoadNULLs = true;
  reader.Load();
  const TOnCellValue store = reader.OnCellValue;
  reader.OnCellValue = [&](TCustomSpreadSheetFile* s, int32_t sh, int32_t r, int32_t c, int32_t f, const Variant& v,
                           TAlignment a, TVoxCellType t) {
    kinds.emplace_back(r, a, t, f);
    store(s, sh, r, c, f, v, a, t);
  };
  LoadNotebook(reader, nb.Build());
  const char* expected[] = {"<hole>", "65535", "-1", "-32768", "400", "4", "1", "0.01", "1234543200000",
                            "two", "three", "#00000000", "#00000004", "62", "0", "#ERR7", "#unknown#", "41689"};
  for (int i = 0; i < 18; ++i) EXPECT_EQ(Text(reader, 0, 10 + i, 3), expected[i]) << "row " << 10 + i;
  ASSERT_EQ(kinds.size(), 18u);
  EXPECT_EQ(kinds[0], std::make_tuple(10, taLeftJustify, ictEmpty, 0));
  EXPECT_EQ(kinds[1], std::make_tuple(11, taRightJustify, ictInteger, 0));
  EXPECT_EQ(kinds[4], std::make_tuple(14, taRightJustify, ictDecimal, 0));
  EXPECT_EQ(kinds[9], std::make_tuple(19, taLeftJustify, ictString, 0));
  EXPECT_EQ(kinds[13], std::make_tuple(23, taRightJustify, ictDecimal, 0));
  EXPECT_EQ(kinds[15], std::make_tuple(25, taLeftJustify, ictString, 0));
  EXPECT_EQ(kinds[17], std::make_tuple(27, taRightJustify, ictInteger, 12));
}

// A shared entry holds its first value and the step to the next cell, in
// the form of its cell type: Quattro Pro writes 12, 12 + 65535, ... this way.
TEST(QuattroNotebook, SharedEntriesStepFromTheirFirstValue) {
  NotebookWriter nb;
  nb.Strings({"s1", "s2", "s3", "s4", "s5", "s6", "s7"}).Sheet(0);
  nb.Column(0, 0, 18,
            Bytes()
                .raw(Repeated(2, 3, true).u16(12).u16(65535).data)
                .raw(Repeated(3, 3, true).u16(0xFFFF).u16(0xFFFF).data)
                .raw(Repeated(7, 3, true).u32(5).u32(1).data)
                .raw(Repeated(6, 2, true).u16(2).u16(0).data)
                .raw(Repeated(5, 2, true).f64(1.5).f64(0.25).data)
                .raw(Repeated(4, 2, true).u32((400u << 2) | 2).u32((4u << 2) | 2).data)
                .raw(Repeated(8, 2, true).f64(1).u16(0).u32(0).f64(2).u16(0).u32(0).data)
                .raw(Repeated(1, 1, true).data)
                .raw(Entry(2).u16(99).data));
  // Repeated values without the shared flag each have their own bytes.
  nb.Column(1, 10, 4, Bytes().raw(Repeated(2, 3).u16(7).u16(8).u16(9).data).raw(Entry(2).u16(10).data));
  TQuattroPro reader;
  LoadNotebook(reader, nb.Build());
  const char* column0[] = {"12", "65547", "131082", "-1", "-2", "-3", "s5", "s6", "s7",
                           "s2", "s2", "1.5", "1.75", "400", "404", "1", "3", "<hole>"};
  for (int i = 0; i < 18; ++i) EXPECT_EQ(Text(reader, 0, i, 0), column0[i]) << "row " << i;
  // The entry after the run's count is not read.
  EXPECT_EQ(Text(reader, 0, 18, 0), "<hole>");
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Text(reader, 0, 10 + i, 1), std::to_string(7 + i));
}

TEST(QuattroNotebook, DecodeRK) {
  const std::tuple<uint32_t, double> cases[] = {
      {(400u << 2) | 2, 400},
      {(400u << 2) | 3, 4},
      {uint32_t(-8) | 2, -2},
      {0x3FF00000u, 1},
      {0x3FF00001u, 0.01},
      {0xC0240000u, -10},
      {0, 0},
  };
  for (const auto& [bits, value] : cases) EXPECT_DOUBLE_EQ(TQuattroPro::DecodeRK(bits), value) << bits;
}

TEST(QuattroNotebook, FormulaTextAndSingleCellRecords) {
  NotebookWriter nb;
  nb.Strings({}).Sheet(0, "Words").ColumnBegin(1).Run(5, 1, Entry(8).f64(0).u16(0).u32(0));
  nb.Record(0x0C02, Bytes().u16(1).u32(5).raw(QString("a text result").data)).ColumnEnd();
  // Column word, row dword, then the value at 6 (a label's text at 7).
  nb.Record(0x0C70, Bytes().u16(0).u32(7).u32(3))
      .Record(0x0C72, Bytes().u16(1).u32(7).u8(0).str("label").u8(0))
      .Record(0x0C73, Bytes().u16(2).u32(7).u16(65535))
      .Record(0x0C74, Bytes().u16(3).u32(7).f64(3.25))
      .Record(0x0C75, Bytes().u16(4).u32(7).f64(-2))
      .Record(0x0C76, Bytes().u16(5).u32(7).f64(std::numeric_limits<double>::infinity()));
  TQuattroPro reader;
  LoadNotebook(reader, nb.Build());
  EXPECT_EQ(Text(reader, 0, 5, 1), "a text result");
  EXPECT_EQ(CellAt(reader, 0, 5, 1)->FormatIndex, -1);
  EXPECT_EQ(CellAt(reader, 0, 5, 1)->CellType, ictString);
  EXPECT_EQ(Text(reader, 0, 7, 0), "<hole>");
  EXPECT_EQ(Text(reader, 0, 7, 1), "label");
  EXPECT_EQ(Text(reader, 0, 7, 2), "65535");
  EXPECT_EQ(Text(reader, 0, 7, 3), "3.25");
  EXPECT_EQ(Text(reader, 0, 7, 4), "-2");
  EXPECT_EQ(Text(reader, 0, 7, 5), "0");
  EXPECT_EQ(CellAt(reader, 0, 7, 5)->Alignment, taLeftJustify);
}

TEST(QuattroNotebook, StringsOfEightAndSixteenBits) {
  NotebookWriter nb;
  Bytes table;
  table.u32(4).u32(4).u32(0);
  table.raw(QString("caf\xE9").data).raw(QWideString(u"\u0416\u20AC").data);
  // A 16-bit string takes 2L + 4 bytes.
  table.raw(QString("after").data);
  table.u16(50).u8(0).str("cut");  // reaches beyond the record: empty
  nb.Record(0x0407, table).Sheet(0, "").Column(0, 0, 4, Repeated(7, 4, true).u32(1).u32(1));
  TQuattroPro reader;
  LoadNotebook(reader, nb.Build());
  EXPECT_EQ(reader.SharedStrings.Count(), 4);
  EXPECT_EQ(Text(reader, 0, 0, 0), "caf\u00E9");
  EXPECT_EQ(Text(reader, 0, 1, 0), "\u0416\u20AC");
  EXPECT_EQ(Text(reader, 0, 2, 0), "after");
  EXPECT_EQ(Text(reader, 0, 3, 0), "");
  EXPECT_EQ(reader.Sheets.Items(0).Caption, u"Sheet1");

  // A string table that claims more strings than it holds stops at its end.
  NotebookWriter many;
  many.Record(0x0407, Bytes().u32(0x7FFFFFFF).u32(0).u32(0).raw(QString("only").data));
  TQuattroPro big;
  LoadNotebook(big, many.Build());
  EXPECT_EQ(big.SharedStrings.Count(), 1);
}

TEST(QuattroNotebook, AuthorsAreDocumentProperties) {
  NotebookWriter nb;
  nb.Record(0x0005, Bytes().raw(QString("Christiaan Fluit").data).raw(QString("God").data));
  TQuattroPro reader;
  LoadNotebook(reader, nb.Build());
  EXPECT_EQ(reader.SummaryInformation.Author, "Christiaan Fluit");
  EXPECT_EQ(reader.SummaryInformation.LastAuthor, "God");
  TQuattroPro without;
  without.ParseItems = ipiText;
  LoadNotebook(without, nb.Build());
  EXPECT_EQ(without.SummaryInformation.Author, "");
}

TEST(QuattroNotebook, ColumnWidths) {
  NotebookWriter nb;
  nb.Sheet(2).Record(0x0634, Bytes().u16(3).u16(0).u16(2560)).Record(0x0A04, Bytes().u8(1).u8(2).u16(0x0C00));
  std::vector<std::array<int, 3>> widths;
  TQuattroPro reader;
  reader.OnColumnWidth = [&](TCustomSpreadSheetFile*, int32_t s, int32_t c, int32_t w) { widths.push_back({s, c, w}); };
  LoadNotebook(reader, nb.Build());
  const std::vector<std::array<int, 3>> expected = {{2, 3, 10}, {0, 1, 12}, {0, 2, 12}};
  EXPECT_EQ(widths, expected);
}

// No record can place cells beyond the largest notebook, and repeat counts
// cannot multiply a small file into more cells than it could describe.
TEST(QuattroNotebook, CellsStayInsideTheLargestNotebook) {
  NotebookWriter nb;
  nb.Sheet(0)
      .Column(0, TQuattroPro::kMaxRows - 2, 5, Repeated(2, 5, true).u16(1).u16(1))  // two rows fit
      .Column(TQuattroPro::kMaxColumns, 0, 1, Entry(2).u16(1))                      // beyond the last column
      .Record(0x0C74, Bytes().u16(0).u32(0x7FFFFFF0).u32(0).f64(1))                // beyond the last row
      .Sheet(TQuattroPro::kMaxSheets)                                               // beyond the last sheet
      .Column(1, 0, 1, Entry(2).u16(1))
      .Sheet(1)
      .Column(0, 0, 0x7FFFFFFF, Repeated(1, 0xFFFF, true))                          // more blanks than fit
      .Column(1, 0xFFFFFFF0, 3, Entry(2).u16(1));                                   // unsigned first row
  TQuattroPro reader;
  reader.LoadNULLs = true;
  const std::vector<Reported> cells = Collect(reader, nb.Build());
  EXPECT_EQ(reader.Sheets.Count(), 2);
  std::vector<Reported> kept;
  for (const Reported& r : cells)
    if (r.text != "<null>") kept.push_back(r);
  const std::vector<Reported> expected = {{0, TQuattroPro::kMaxRows - 2, 0, "1"},
                                          {0, TQuattroPro::kMaxRows - 1, 0, "2"}};
  EXPECT_EQ(kept, expected);
  EXPECT_EQ(cells.size() - kept.size(), 0xFFFFu);

  // Thousands of runs that repeat one value 65,535 times each: the cells
  // without bytes of their own stop at the budget the file's size allows,
  // and never beyond what any load may repeat.
  NotebookWriter bomb;
  bomb.Sheet(0);
  for (int col = 0; col < 400; ++col) bomb.Column(col, 0, 0xFFFF, Repeated(2, 0xFFFF, true).u16(1).u16(0));
  // Blank cells, not asked for, cost nothing.
  for (int col = 0; col < 400; ++col) bomb.Column(col, 0, 0xFFFF, Repeated(1, 0xFFFF, true));
  const std::vector<uint8_t> bytes = bomb.Build();
  TQuattroPro target;
  int64_t reported = 0;
  target.OnCellValue = [&](TCustomSpreadSheetFile*, int32_t, int32_t, int32_t, int32_t, const Variant&, TAlignment,
                           TVoxCellType) { ++reported; };
  LoadNotebook(target, bytes);
  const int64_t budget = std::min(
      TQuattroPro::kRepeatBase + TQuattroPro::kRepeatPerByte * int64_t(bomb.Data().size()), kMaxRepeatedCells);
  EXPECT_LE(reported, budget + 400);
  EXPECT_GT(reported, budget);
}

// A compound document whose main stream begins with a beginning-of-file
// record of Quattro Pro for Windows (.WB3) holds the classic records.
TEST(QuattroNotebook, ClassicRecordsInACompoundDocument) {
  QuattroWriter w;
  w.Bof(kBofWB3).SheetBegin(0).SheetName("Plan").Label(0, 4, '\'', "Task").Number(1, 5, 43960).SheetEnd(0).Eof();
  CompoundWriter cfb;
  cfb.AddStream(0, u"PerfectOffice_MAIN", w.Data());
  cfb.AddStorage(0, u"PerfectOffice_OBJECTS");
  const std::string path = WriteTempFile("plan.wb3", cfb.Build());
  TQuattroPro reader;
  reader.LoadFromFile(path);
  EXPECT_EQ(reader.Version, qvWB3);
  ASSERT_EQ(reader.Sheets.Count(), 1);
  EXPECT_EQ(reader.Sheets.Items(0).Caption, u"Plan");
  EXPECT_EQ(Text(reader, 0, 4, 0), "Task");
  EXPECT_EQ(Text(reader, 0, 5, 1), "43960");
}

TEST(QuattroNotebook, ProgressFollowsTheMainStream) {
  NotebookWriter nb;
  nb.Sheet(0).Column(0, 0, 1, Entry(2).u16(1));
  TQuattroPro reader;
  std::vector<int64_t> positions;
  int64_t total = 0;
  reader.OnLoadProgress = [&](TCustomSpreadSheetFile*, int64_t position, int64_t size) {
    positions.push_back(position);
    total = size;
  };
  LoadNotebook(reader, nb.Build());
  EXPECT_EQ(total, int64_t(nb.Data().size()));
  ASSERT_FALSE(positions.empty());
  EXPECT_EQ(positions.back(), total);
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
  EXPECT_EQ(reader.ReadCount, total);
}

}  // namespace
}  // namespace gridlark::test
