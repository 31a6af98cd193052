// Binary workbooks (.xlsb): the record parts, built by the record writer
// (cell records, styles, the sheet list and its relationships, long and
// hostile records), the files SheetJS and Excel wrote, packages inside
// compound documents, and the page of an .xlsb.
#include <gtest/gtest.h>

#include "../container/CompoundWriter.h"
#include "../container/ZipBuilder.h"
#include "TestSupport.h"
#include "XlsbWriter.h"
#include "container/VoxZipFile.h"
#include "platform/Streams.h"

namespace gridlark::test {
namespace {

// The cell formats of the styles part used below: 0 General, 1 a date
// (format 14), 2 a percent (format 10), 3 a custom date format, 4 a custom
// format whose text merely holds a percent sign in quotes.
std::string Styles() {
  XlsbWriter w;
  w.Rec(278);  // begin style sheet
  Bytes custom, quoted;
  w.Rec(44, XlsbText(custom.u16(164), u"yyyy\\-mm\\-dd"));
  w.Rec(44, XlsbText(quoted.u16(165), u"0\"%\""));
  const auto xf = [&](uint16_t format) { w.Rec(47, Bytes().u16(0).u16(format).u16(0).zeros(10)); };
  // A style format list before the cell formats: not counted.
  w.Rec(626);
  xf(14);
  w.Rec(627);
  w.Rec(617);
  for (uint16_t format : {0, 14, 10, 164, 165}) xf(format);
  w.Rec(618);
  w.Rec(279);
  return w.Str();
}

std::string Strings(std::initializer_list<std::u16string_view> items) {
  XlsbWriter w;
  w.Rec(159, Bytes().u32(uint32_t(items.size())).u32(uint32_t(items.size())));
  for (std::u16string_view s : items) {
    Bytes item;
    w.Rec(19, XlsbText(item.u8(0), s));
  }
  w.Rec(160);
  return w.Str();
}

// Type and alignment of a stored cell.
struct Stored {
  std::string text;
  TVoxCellType type;
  TAlignment align;
};
Stored At(const TMSExcelX& x, int row, int col, int sheet = 0) {
  const TSpreadSheetRow* r = x.Sheets.Items(sheet).Cells.FindRow(row);
  const TVoxCell* cell = r ? r->Cols.GetCell(col) : nullptr;
  if (!cell) return {"<hole>", ictUnknown, taLeftJustify};
  return {Cell(x, row, col, sheet), cell->CellType, cell->Alignment};
}

TEST(XlsbCells, EveryCellRecord) {
  XlsbWriter w;
  w.BeginSheet().Row(0);
  w.Rec(2, XlsbCell(0).u32((1234u << 2) | 2));           // RK integer
  w.Rec(2, XlsbCell(1).u32((12345u << 2) | 3));          // RK integer / 100
  w.Rec(2, XlsbCell(2).u32(0x3FF80000));                 // RK double 1.5
  w.Rec(5, XlsbCell(3).f64(-0.125));                     // number
  w.Rec(3, XlsbCell(4).u8(7));                           // error
  w.Rec(4, XlsbCell(5).u8(1));                           // boolean
  w.Rec(7, XlsbCell(6).u32(1));                          // shared string
  w.Rec(7, XlsbCell(7).u32(99));                         // beyond the table
  w.Rec(6, XlsbText(XlsbCell(8), u"inline €"));      // inline string
  w.Rec(62, XlsbText(XlsbCell(9).u8(1), u"rich").u32(1).u32(0));  // rich string with one run
  w.Row(1);
  w.Rec(8, XlsbText(XlsbCell(0), u"formula text").u16(0).u32(0));
  w.Rec(9, XlsbCell(1).f64(3).u16(0).u32(0));
  w.Rec(10, XlsbCell(2).u8(0).u16(0).u32(0));
  w.Rec(11, XlsbCell(3).u8(42).u16(0).u32(0));
  w.Rec(1, XlsbCell(4));                                 // blank
  w.Rec(3, XlsbCell(5).u8(99));
  // The short forms carry no column: each follows the cell before it.
  w.Row(2);
  w.Rec(13, XlsbShort().u32((7u << 2) | 2));             // column 0: the first of its row
  w.Rec(16, XlsbShort().f64(2.5));
  w.Rec(14, XlsbShort().u8(0));
  w.Rec(15, XlsbShort().u8(0));
  w.Rec(18, XlsbShort().u32(0));
  w.Rec(17, XlsbText(XlsbShort(), u"short"));
  w.Rec(12, XlsbShort());
  w.Rec(5, XlsbCell(10).f64(10));
  w.Rec(16, XlsbShort().f64(11));
  w.EndSheet();
  XlsbBook book = OneSheet(w);
  book.strings = Strings({u"zero", u"one"});
  const auto x = LoadBinary(book.Bytes());

  const struct {
    int row, col;
    const char* text;
    TVoxCellType type;
    TAlignment align;
  } cases[] = {
      {0, 0, "1234", ictDecimal, taRightJustify},    {0, 1, "123.45", ictDecimal, taRightJustify},
      {0, 2, "1.5", ictDecimal, taRightJustify},     {0, 3, "-0.125", ictDecimal, taRightJustify},
      {0, 4, "#DIV/0!", ictUnknown, taCenter},  {0, 5, "True", ictBoolean, taCenter},
      {0, 6, "one", ictString, taLeftJustify},       {0, 7, "", ictString, taLeftJustify},
      {0, 8, "inline €", ictString, taLeftJustify},  {0, 9, "rich", ictString, taLeftJustify},
      {1, 0, "formula text", ictString, taLeftJustify}, {1, 1, "3", ictDecimal, taRightJustify},
      {1, 2, "False", ictBoolean, taCenter},    {1, 3, "#N/A", ictUnknown, taCenter},
      {1, 5, "Unknown error code 99", ictUnknown, taCenter},
      {2, 0, "7", ictDecimal, taRightJustify},       {2, 1, "2.5", ictDecimal, taRightJustify},
      {2, 2, "#NULL!", ictUnknown, taCenter},   {2, 3, "False", ictBoolean, taCenter},
      {2, 4, "zero", ictString, taLeftJustify},      {2, 5, "short", ictString, taLeftJustify},
      {2, 10, "10", ictDecimal, taRightJustify},     {2, 11, "11", ictDecimal, taRightJustify},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "cell " << c.row << "," << c.col);
    const Stored s = At(*x, c.row, c.col);
    EXPECT_EQ(s.text, c.text);
    EXPECT_EQ(s.type, c.type);
    EXPECT_EQ(s.align, c.align);
  }
  // Blanks are stored nowhere (without LoadNULLs they are not even reported).
  EXPECT_EQ(Cell(*x, 1, 4), "<hole>");
  EXPECT_EQ(Cell(*x, 2, 6), "<hole>");
  EXPECT_EQ(x->Sheets.Items(0).Cells.ColCount, 12);
  EXPECT_EQ(x->Version, evExcel12Bin);

  // Blanks reach the handler as Null when LoadNULLs is set.
  int blanks = 0;
  LoadBinary(book.Bytes(), [&](TMSExcelX& r) {
    r.LoadNULLs = true;
    r.OnCellValue = [&](TCustomSpreadSheetFile*, int32_t, int32_t row, int32_t col, int32_t format, const Variant& v,
                        TAlignment, TVoxCellType type) {
      EXPECT_EQ(format, -1);
      if (v.IsNull()) {
        EXPECT_EQ(type, ictEmpty);
        EXPECT_TRUE((row == 1 && col == 4) || (row == 2 && col == 6)) << row << "," << col;
        ++blanks;
      }
    };
  });
  EXPECT_EQ(blanks, 2);
}

// A cell record cut short of the fields its value needs reports no cell
// and still reaches OnRecord as it is; from its least length on it reports
// its cell.
TEST(XlsbCells, ShortRecordsReportNoCell) {
  const struct {
    uint32_t number;
    Bytes body;
    size_t first;  // the least length that reports a cell
  } cases[] = {
      {1, XlsbCell(3), 8},
      {12, XlsbShort(), 4},
      {2, XlsbCell(3).u32(0x3FF00000), 12},
      {13, XlsbShort().u32(0x3FF00000), 8},
      {3, XlsbCell(3).u8(7), 9},
      {14, XlsbShort().u8(7), 5},
      {11, XlsbCell(3).u8(42).u16(0).u32(0), 9},
      {4, XlsbCell(3).u8(1), 9},
      {15, XlsbShort().u8(1), 5},
      {10, XlsbCell(3).u8(1).u16(0).u32(0), 9},
      {5, XlsbCell(3).f64(1.5), 16},
      {16, XlsbShort().f64(1.5), 12},
      {9, XlsbCell(3).f64(1.5).u16(0).u32(0), 16},
      {7, XlsbCell(3).u32(0), 12},
      {18, XlsbShort().u32(0), 8},
      {6, XlsbText(XlsbCell(3), u"ab"), 12},
      {17, XlsbText(XlsbShort(), u"ab"), 8},
      {8, XlsbText(XlsbCell(3), u"ab").u16(0).u32(0), 12},
      {62, XlsbText(XlsbCell(3).u8(0), u"ab"), 13},
  };
  for (const auto& c : cases) {
    for (size_t length = 0; length <= c.first; ++length) {
      Bytes body = c.body;
      body.data.resize(length);
      XlsbWriter w;
      w.BeginSheet().Row(0).Rec(c.number, body).EndSheet();
      test::RecordWatch watch;
      LoadBinary(OneSheet(w).Bytes(), [&](TMSExcelX& r) { watch.Attach(r, c.number, length, 0x7F); });
      const std::string what = "record " + std::to_string(c.number) + ", " + std::to_string(length) + " bytes";
      EXPECT_EQ(watch.cells, length < c.first ? 0 : 1) << what;
      EXPECT_GE(watch.seen, 1) << what;
    }
  }
}

// A cell record too short for its value leaves its column behind it, so
// the short forms after it keep their columns; one too short for its
// column, or a row header too short for its row, leaves the cells after it
// without a place, and they are dropped.
TEST(XlsbCells, ShortRecordsKeepTheOthersInPlace) {
  const auto cut = [](Bytes b, size_t length) {
    b.data.resize(length);
    return b;
  };
  XlsbWriter w;
  w.BeginSheet().Row(0);
  w.Rec(5, cut(XlsbCell(2).f64(1), 10)).Rec(16, XlsbShort().f64(3));     // column 3
  w.Rec(16, cut(XlsbShort().f64(1), 6)).Rec(16, XlsbShort().f64(5));     // column 5
  w.Row(1).Rec(5, cut(XlsbCell(2).f64(1), 3)).Rec(16, XlsbShort().f64(9));  // no column
  w.Rec(5, XlsbCell(6).f64(6)).Rec(16, XlsbShort().f64(7));
  w.Rec(0, Bytes().u16(2)).Rec(5, XlsbCell(0).f64(9));  // no row
  w.Row(3).Rec(5, XlsbCell(0).f64(30));
  w.EndSheet();
  const auto x = LoadBinary(OneSheet(w).Bytes());
  const TSpreadSheetCells& cells = x->Sheets.Items(0).Cells;
  EXPECT_EQ(Cell(*x, 0, 3), "3");
  EXPECT_EQ(Cell(*x, 0, 5), "5");
  EXPECT_EQ(Cell(*x, 1, 6), "6");
  EXPECT_EQ(Cell(*x, 1, 7), "7");
  EXPECT_EQ(Cell(*x, 3, 0), "30");
  int stored = 0;
  for (int r = 0; r < cells.RowCount; ++r)
    for (int col = 0; col < cells.ColCount; ++col) stored += Cell(*x, r, col) != "<hole>";
  EXPECT_EQ(stored, 5);
}

TEST(XlsbCells, NumbersUnderTheirStyles) {
  // Styles 1 and 3 are dates, 2 a percent, 4 a quoted percent sign (no
  // percent); the phonetic flag beside the style changes nothing.
  XlsbWriter w;
  w.BeginSheet().Row(0);
  w.Rec(5, XlsbCell(0, 1).f64(45000));
  w.Rec(5, XlsbCell(1, 1, 0x01).f64(45000.5));
  w.Rec(2, XlsbCell(2, 2).u32(0x3FD00000));  // 0.25
  w.Rec(9, XlsbCell(3, 3).f64(36525).u16(0).u32(0));
  w.Rec(16, XlsbShort(4).f64(0.5));
  w.Rec(5, XlsbCell(5, 77).f64(14));  // a style beyond the list: format 77 has no text
  w.EndSheet();
  XlsbBook book = OneSheet(w);
  book.styles = Styles();
  auto x = LoadBinary(book.Bytes());
  EXPECT_EQ(Cell(*x, 0, 0), "3/15/2023");
  EXPECT_EQ(At(*x, 0, 0).type, ictDateTime);
  EXPECT_EQ(At(*x, 0, 0).align, taRightJustify);  // a date, by value
  EXPECT_EQ(Cell(*x, 0, 1), "3/15/2023 12:00:00 PM");
  EXPECT_EQ(Cell(*x, 0, 2), "25");
  EXPECT_EQ(Cell(*x, 0, 3), "12/31/1999");
  EXPECT_EQ(Cell(*x, 0, 4), "0.5");
  EXPECT_EQ(Cell(*x, 0, 5), "14");
  ASSERT_EQ(x->XFList.size(), 5u);
  EXPECT_EQ(x->Formats[164], "yyyy\\-mm\\-dd");

  // The workbook properties record puts the workbook in the 1904 date system.
  book.date1904 = true;
  x = LoadBinary(book.Bytes());
  EXPECT_EQ(Cell(*x, 0, 0), "3/16/2027");
  EXPECT_EQ(x->DateBase, 1462);
}

TEST(XlsbPackage, SheetsFindTheirPartsThroughRelationships) {
  const auto one = [](const char16_t* text) {
    XlsbWriter w;
    w.BeginSheet().Row(0).Rec(6, XlsbText(XlsbCell(0), text)).EndSheet();
    return w.Str();
  };
  // Listed in another order than their files; an absolute target; a sheet
  // entry without relationship id and one whose id has no relationship read
  // their numbered parts; a relationship to a missing part leaves its sheet
  // empty.
  XlsbBook book;
  book.sheets = {{u"First", "rId2", "worksheets/sheet2.bin", one(u"two")},
                 {u"Second", "rId1", "worksheets/sheet1.bin", one(u"one")},
                 {u"R&D", "rId3", "/xl/data/third.bin", one(u"three")},
                 {u"Plain", "", "", ""},
                 {u"Lost", "rId9", "", ""},
                 {u"Gone", "rId6", "worksheets/gone.bin", ""}};
  book.extra = {{"xl/worksheets/sheet4.bin", one(u"four")},
                {"xl/worksheets/sheet5.bin", one(u"five")},
                {"xl/worksheets/sheet6.bin", one(u"six")}};
  const std::vector<uint8_t> bytes = book.Bytes();
  const auto x = LoadBinary(bytes);
  ASSERT_EQ(x->Sheets.Count(), 6);
  const char16_t* captions[] = {u"First", u"Second", u"R&D", u"Plain", u"Lost", u"Gone"};
  const char* cells[] = {"two", "one", "three", "four", "five", "<hole>"};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(x->Sheets.Items(i).Caption, captions[i]);
    EXPECT_EQ(Cell(*x, 0, 0, i), cells[i]) << "sheet " << i;
  }
  EXPECT_EQ(x->SheetNames.Get(0), u"!rId2!=First");
  EXPECT_EQ(x->SheetIndex, 4);

  // With one sheet selected, its cells land in that sheet.
  const auto y = LoadBinary(bytes, [](TMSExcelX& r) { r.SelectedSheet = 1; });
  EXPECT_EQ(Cell(*y, 0, 0, 0), "<hole>");
  EXPECT_EQ(Cell(*y, 0, 0, 1), "one");
}

TEST(XlsbPackage, PartsThatAreMissingOrEmpty) {
  // An empty workbook part names no sheet: three default sheets, whose
  // numbered parts are missing. Neither gives a record or an event.
  XlsbBook book = OneSheet(XlsbWriter());
  book.extra = {{"xl/workbook.bin", ""}};
  int events = 0;
  const auto x = LoadBinary(book.Bytes(), [&](TMSExcelX& r) {
    r.OnRecord = [&](TCustomSpreadSheetFile*, TBIFFRecordHeader, std::span<const uint8_t>) { ++events; };
    r.OnDimensions = [&](TCustomSpreadSheetFile*, int32_t, int32_t, int32_t, int32_t, int32_t) { ++events; };
  });
  EXPECT_EQ(x->Sheets.Count(), 3);
  EXPECT_EQ(x->Sheets.Items(0).Caption, u"Sheet1");
  EXPECT_EQ(events, 0);
}

TEST(XlsbPackage, RecordsAndDimensions) {
  // OnRecord sees every record with its type bytes and length; a dimension
  // record smaller than the cells gets a second report at the sheet's end.
  XlsbWriter w;
  w.BeginSheet().Rec(148, Bytes().u32(0).u32(1).u32(0).u32(1));
  w.Row(4).Rec(5, XlsbCell(6).f64(1)).EndSheet();
  std::vector<std::pair<uint16_t, uint16_t>> records;
  std::vector<std::vector<int32_t>> dims;
  LoadBinary(OneSheet(w).Bytes(), [&](TMSExcelX& r) {
    r.OnRecord = [&](TCustomSpreadSheetFile*, TBIFFRecordHeader h, std::span<const uint8_t> data) {
      EXPECT_EQ(h.RecLen, data.size());
      records.emplace_back(h.RecType, h.RecLen);
    };
    r.OnDimensions = [&](TCustomSpreadSheetFile*, int32_t sheet, int32_t fr, int32_t lr, int32_t fc, int32_t lc) {
      dims.push_back({sheet, fr, lr, fc, lc});
    };
  });
  // The workbook part's records come first; those of the sheet end it.
  ASSERT_GE(records.size(), 5u);
  const std::vector<std::pair<uint16_t, uint16_t>> tail(records.end() - 5, records.end());
  EXPECT_EQ(tail, (std::vector<std::pair<uint16_t, uint16_t>>{
                      {0x0181, 0}, {0x0194, 16}, {0, 25}, {5, 16}, {0x0182, 0}}));
  EXPECT_EQ(dims, (std::vector<std::vector<int32_t>>{{0, 0, 1, 0, 1}, {0, 0, 5, 0, 7}}));
}

TEST(XlsbPackage, ErrorsInAHandler) {
  XlsbWriter w;
  w.BeginSheet().Row(0).Rec(5, XlsbCell(0).f64(1)).Rec(5, XlsbCell(1).f64(2)).EndSheet();
  const auto failing = [](TMSExcelX& r) {
    r.OnCellValue = [](TCustomSpreadSheetFile*, int32_t, int32_t, int32_t col, int32_t, const Variant&, TAlignment,
                       TVoxCellType) {
      if (col == 0) throw EVoxExcelException("bad cell");
    };
  };
  // Without an error handler the first failing record ends the load.
  EXPECT_THROW(LoadBinary(OneSheet(w).Bytes(), failing), EVoxExcelException);
  // A handler that clears Abort abandons that record only.
  int errors = 0, cells = 0;
  LoadBinary(OneSheet(w).Bytes(), [&](TMSExcelX& r) {
    failing(r);
    auto inner = r.OnCellValue;
    r.OnCellValue = [&, inner](TCustomSpreadSheetFile* s, int32_t sh, int32_t row, int32_t col, int32_t f,
                               const Variant& v, TAlignment a, TVoxCellType t) {
      inner(s, sh, row, col, f, v, a, t);
      ++cells;
    };
    r.OnErrorProcess = [&](TCustomSpreadSheetFile*, const std::exception& e, bool& abort) {
      EXPECT_STREQ(e.what(), "bad cell");
      abort = false;
      ++errors;
    };
  });
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(cells, 1);
}

TEST(XlsbPackage, LongRecordsAndStrings) {
  // A shared string and formula texts longer than 32,768 bytes, a rich and
  // a phonetic item whose data after the text is not read as an item, and
  // enough rows that records straddle the inflated window.
  const std::u16string longText(40000, u'x');
  // Longer than the window the worksheet is inflated through.
  const std::u16string longerText = std::u16string(150000, u'y') + u"!";
  XlsbWriter sst;
  Bytes item;
  sst.Rec(159, Bytes().u32(4).u32(4));
  sst.Rec(19, XlsbText(item.u8(0), longText));
  item = Bytes();
  sst.Rec(19, XlsbText(item.u8(1), u"rich").u32(2).u16(0).u16(1).u16(2).u16(0));  // two runs
  item = Bytes();
  sst.Rec(19, XlsbText(item.u8(2), u"phonetic").u16(0).u16(0).u32(1).u16(0x41).u32(0));
  item = Bytes();
  sst.Rec(19, XlsbText(item.u8(3), u"after"));
  sst.Rec(160);
  XlsbWriter w;
  w.BeginSheet();
  for (uint32_t row = 0; row < 30000; ++row) {
    w.Row(row).Rec(5, XlsbCell(0).f64(row)).Rec(7, XlsbCell(1).u32(row % 4));
    w.Rec(8, XlsbText(XlsbCell(2), row == 29999 ? longerText : u"text").u16(0).u32(0));
  }
  w.EndSheet();
  XlsbBook book = OneSheet(w);
  book.strings = sst.Str();
  // Deflated parts are read through the window, stored ones in place.
  for (bool deflate : {true, false}) {
    SCOPED_TRACE(deflate ? "deflated" : "stored");
    const auto x = LoadBinary(book.Bytes(deflate));
    ASSERT_EQ(x->SharedStrings.Count(), 4);
    EXPECT_EQ(x->SharedStrings.Get(0), longText);
    EXPECT_EQ(x->SharedStrings.Get(1), u"rich");
    EXPECT_EQ(x->SharedStrings.Get(2), u"phonetic");
    EXPECT_EQ(x->SharedStrings.Get(3), u"after");
    EXPECT_EQ(Cell(*x, 29999, 0), "29999");
    EXPECT_EQ(Cell(*x, 29997, 1), "rich");
    EXPECT_EQ(Cell(*x, 29999, 1), "after");
    EXPECT_EQ(x->Sheets.Items(0).Cells.GetCellValue(2, 29999).AsWideString(), longerText);
    EXPECT_EQ(Cell(*x, 0, 1), std::string(40000, 'x'));
    EXPECT_EQ(x->Sheets.Items(0).Cells.RowCount, 30000);
  }
}

TEST(XlsbPackage, HostileRecords) {
  XlsbWriter w;
  w.BeginSheet().Row(0).Rec(5, XlsbCell(0).f64(1));
  // A string count beyond its record: the characters the record holds.
  w.Rec(6, XlsbCell(1).u32(1000).u16(u'a').u16(u'b'));
  w.Rec(6, XlsbCell(2).u32(0xFFFFFFFF).u16(u'c'));
  // Cells beyond the last column and row of the format are dropped.
  w.Rec(5, XlsbCell(16384).f64(2)).Rec(5, XlsbCell(0xFFFFFFFF).f64(3)).Rec(5, XlsbCell(16383).f64(4));
  w.Row(1048576).Rec(5, XlsbCell(0).f64(5));
  w.Row(0xFFFFFFFF).Rec(16, XlsbShort().f64(6));
  w.Row(1048575).Rec(5, XlsbCell(3).f64(7));
  // A record whose length runs past the part ends it.
  const XlsbWriter good = w;
  w.Raw({5, 0xFF, 0xFF, 0xFF, 0x7F}).Rec(5, XlsbCell(4).f64(8));
  const auto x = LoadBinary(OneSheet(w).Bytes());
  EXPECT_EQ(Cell(*x, 0, 0), "1");
  EXPECT_EQ(Cell(*x, 0, 1), "ab");
  EXPECT_EQ(Cell(*x, 0, 2), "");
  EXPECT_EQ(Cell(*x, 0, 16383), "4");
  EXPECT_EQ(Cell(*x, 1048575, 3), "7");
  EXPECT_EQ(Cell(*x, 1048575, 4), "<hole>");
  EXPECT_EQ(x->Sheets.Items(0).Cells.ColCount, 16384);
  EXPECT_EQ(x->Sheets.Items(0).Cells.RowCount, 1048576);
  // Cell and sheet records outside a worksheet part belong to no sheet.
  XlsbWriter stray;
  stray.BeginSheet().Rec(148, Bytes().u32(0).u32(9).u32(0).u32(9)).Row(0).Rec(5, XlsbCell(0).f64(9)).EndSheet();
  XlsbBook book = OneSheet(XlsbWriter().Row(0).Rec(5, XlsbCell(1).f64(1)));
  book.workbookRecords = stray.Str();
  book.strings = stray.Str();
  const auto y = LoadBinary(book.Bytes());
  ASSERT_EQ(y->Sheets.Count(), 1);
  EXPECT_EQ(y->Sheets.Items(0).Caption, u"Sheet1");
  EXPECT_EQ(Cell(*y, 0, 0), "<hole>");
  EXPECT_EQ(Cell(*y, 0, 1), "1");
  // A header cut off at the end of the part, a type of four bytes: nothing
  // more, nothing read beyond the part.
  for (const std::vector<uint8_t>& tail : {std::vector<uint8_t>{0x85}, std::vector<uint8_t>{0x85, 0x80},
                                           std::vector<uint8_t>{0x85, 0x80, 0x80, 0x80, 0x01, 0x00}}) {
    XlsbWriter cut = good;
    cut.Raw(tail);
    EXPECT_EQ(Cell(*LoadBinary(OneSheet(cut).Bytes()), 1048575, 3), "7");
  }
}

TEST(XlsbPackage, DamagedParts) {
  XlsbWriter w;
  w.BeginSheet().Row(0).Rec(5, XlsbCell(0).f64(1)).EndSheet();
  const XlsbBook book = OneSheet(w);
  // A part whose content does not match its CRC, deflated or stored.
  for (bool deflate : {true, false}) {
    ZipBuilder zip;
    TMemoryStream s(book.Bytes());
    TZipArchive a;
    a.ReadFromStream(s);
    for (int i = 0; i < a.Count(); ++i) {
      std::string content;
      a.ExtractFile(i, content);
      ZipBuilder::Entry& e = zip.Add(a.Files()[i].FileName, content, deflate);
      if (e.name == "xl/worksheets/sheet1.bin") e.crcXor = 1;
    }
    try {
      LoadBinary(zip.Build());
      ADD_FAILURE() << "loaded";
    } catch (const EZipFileCRCError& e) {
      EXPECT_STREQ(e.what(), "CRC Error in \"xl/worksheets/sheet1.bin\".");
    }
  }
  // Damaged compressed data.
  XlsbBook damaged = book;
  damaged.sheets[0].part = std::string(100000, '\0');
  std::vector<uint8_t> bytes = damaged.Bytes();
  const std::string name = "xl/worksheets/sheet1.bin";
  const auto at = std::search(bytes.begin(), bytes.end(), name.begin(), name.end()) + std::ptrdiff_t(name.size());
  ASSERT_LT(at + 40, bytes.end());
  std::fill(at, at + 40, 0xFF);
  try {
    LoadBinary(bytes);
    ADD_FAILURE() << "loaded";
  } catch (const EZDecompressionError& e) {
    EXPECT_STREQ(e.what(), "error");
  }
}

TEST(XlsbPackage, CompoundDocuments) {
  XlsbWriter w;
  w.BeginSheet().Row(0).Rec(6, XlsbText(XlsbCell(0), u"inside")).EndSheet();
  const std::vector<uint8_t> package = OneSheet(w).Bytes();
  // A package handed over in a compound document's "Package" stream.
  CompoundWriter holder;
  holder.AddStream(0, u"Package", package);
  auto x = LoadBinary(holder.Build());
  EXPECT_EQ(Cell(*x, 0, 0), "inside");
  // The same stream from a later position of a stream.
  std::vector<uint8_t> shifted(7, 'z');
  const std::vector<uint8_t> doc = holder.Build();
  shifted.insert(shifted.end(), doc.begin(), doc.end());
  TMemoryStream stream(shifted);
  stream.SetPosition(7);
  TMSExcelX y;
  y.Version = evExcel12Bin;
  y.LoadFromStream(stream);
  EXPECT_EQ(Cell(y, 0, 0), "inside");

  // An encrypted package asks for the password until the handler gives up.
  CompoundWriter encrypted;
  encrypted.AddStream(0, u"EncryptionInfo", std::vector<uint8_t>(64, 4));
  encrypted.AddStream(0, u"EncryptedPackage", std::vector<uint8_t>(64, 0));
  int asked = 0;
  try {
    LoadBinary(encrypted.Build(), [&](TMSExcelX& r) {
      r.OnPassword = [&](TCustomSpreadSheetFile*, std::string&, bool& more) { more = ++asked < 2; };
    });
    ADD_FAILURE() << "loaded";
  } catch (const EVoxUnknownEncryptionException& e) {
    EXPECT_STREQ(e.what(), "Unknown encryption for data file.");
  }
  EXPECT_EQ(asked, 2);
  // Any other compound document is no package; the last load's sheets go.
  CompoundWriter other;
  other.AddStream(0, u"Workbook", std::vector<uint8_t>(64, 0));
  TMemoryStream otherStream(other.Build());
  EXPECT_THROW(x->LoadFromStream(otherStream), EVoxFileFormatException);
  EXPECT_EQ(x->Sheets.Count(), 0);
}

// ---------------------------------------------------------------------------
// Files

void CheckFile(const std::string& path, std::initializer_list<const char16_t*> captions,
               std::initializer_list<ExpectCell> cells) {
  TMSExcelX x;
  CheckWorkbook(x, path, captions, cells);
  EXPECT_EQ(x.Version, evExcel12Bin);
}

TEST(XlsbFiles, SheetJSFixtures) {
  // Inline strings in short cell records, and a shared string table.
  for (const char* name : {"xlsb/sheetjs.xlsb", "xlsb/sheetjs_sst.xlsb"}) {
    SCOPED_TRACE(name);
    CheckFile(FixturePath(name), {u"Data", u"Zweite"},
              {{0, 0, 0, "Text"},       {0, 1, 0, "Grüße €"}, {0, 1, 1, "1.5"},        {0, 1, 2, "3/15/2023"},
               {0, 1, 3, "True"},       {0, 1, 4, "25"},      {0, 2, 0, "два\nlines"}, {0, 2, 1, "-42"},
               {0, 2, 2, "12/31/1999"}, {0, 2, 3, "False"},   {0, 2, 4, "#DIV/0!"},    {1, 0, 0, "second"},
               {1, 0, 1, "2"}});
  }
}

TEST(XlsbFiles, Corpus) {
  REQUIRE_CORPUS();
  const auto path = [](const char* name) { return CorpusPath(std::string("xlsb/") + name); };
  CheckFile(path("1904.xlsb"), {u"Sheet1"},
            {{0, 0, 0, "1"}, {0, 0, 1, "1/2/1904"}, {0, 0, 2, "1904-01-02"}, {0, 4, 1, "6/3/1934"}});
  CheckFile(path("any_sheets.xlsb"), {u"Visible", u"Hidden", u"VeryHidden", u"Chart"},
            {{0, 0, 0, "1"},
             {0, 2, 1, "6"},
             {0, 4, 0, "This workbook contains 4 sheets: Visible, Hidden, VeryHidden and Chart"},
             {3, 0, 0, "<hole>"}});
  CheckFile(path("comments.xlsb"), {u"Sheet1", u"Sheet2", u"Sheet3"},
            {{0, 0, 1, "row1"}, {0, 2, 0, "row3"}, {0, 3, 1, "row4"}, {0, 0, 0, "<hole>"}});
  CheckFile(path("issue_666_lost_sheets.xlsb"), {u"Sheet1"}, {});
  CheckFile(path("number_format_russian.xlsb"), {u"Implied", u"ImpliedNegative", u"2011", u"Miscellany", u"SSF"},
            {{0, 0, 0, "Format"}, {0, 1, 1, "12345.6789"}, {1, 1, 1, "-12345.6789"}, {2, 0, 10, "-12345.67891"},
             {3, 4, 0, "1000"}});
  CheckFile(path("rich_text_stress.xlsb"), {u"Sheet1"},
            {{0, 1, 1, "this text is bold, sure enough"}, {0, 5, 0, "strike"}});
  CheckFile(path("sushi.xlsb"), {u"Sheet1"}, {{0, 0, 0, "🍣"}});
  TMSExcelX x;
  int asked = 0;
  x.OnPassword = [&](TCustomSpreadSheetFile*, std::string&, bool& more) { more = ++asked < 3; };
  try {
    x.LoadFromFile(path("protected_passtika.xlsb"));
    ADD_FAILURE() << "loaded";
  } catch (const EVoxUnknownEncryptionException& e) {
    EXPECT_STREQ(e.what(), "Unknown encryption for data file.");
  }
  EXPECT_EQ(asked, 3);
}

TEST(XlsbPage, SheetOfABinaryWorkbook) {
  for (const char* ext : {"xlsb", "XLTB", "xlab"}) {
    XlsbWriter w;
    w.BeginSheet().Row(0).Rec(6, XlsbText(XlsbCell(0), u"a<b")).Rec(16, XlsbShort().f64(2.5)).EndSheet();
    XlsbBook book = OneSheet(w);
    book.sheets[0].name = u"Binär";
    const std::string path = WriteTempFile(std::string("page.") + ext, book.Bytes());
    EXPECT_EQ(RunCgi("filename=" + path + "&hideabout=1"),
              "Content-Type: text/html\r\n\r\n<html>\r\n<head>\r\n"
              "<meta name=\"GENERATOR\" content=\"Gridlark 3.0 conversion\">\r\n"
              "<title>Gridlark 3.0 conversion, " + path.substr(0, path.rfind('/') + 1) + "</title>\r\n"
              "</head>\r\n<body>\r\n<h1 align=\"center\">Bin&#228;r</h1>\r\n<table border=\"1\">\r\n  <tr>\r\n"
              "    <td>a&lt;b</td>\r\n    <td align=\"right\">2.5</td>\r\n  </tr>\r\n</table>\r\n"
              "<hr>\r\n</body>\r\n</html>\r\n");
  }
}

}  // namespace
}  // namespace gridlark::test
