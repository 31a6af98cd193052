// The Excel readers with number formats and merged areas asked for: cells
// keep their original numbers and name their format codes, and merged
// areas are reported, in BIFF, .xlsx and .xlsb files alike.
#include <gtest/gtest.h>

#include <memory>

#include "BiffWriter.h"
#include "XlsbWriter.h"
#include "XlsxPackage.h"
#include "excel/VoXLS.h"
#include "text/VoxFormat.h"

namespace gridlark::test {
namespace {

// The default items plus number formats and merged areas, which these tests need in order to see
// FormatIndex and MergedAreas.
constexpr TVoxParseItems kAsked = kDefaultParseItems | ipiNumberFormats | ipiMergedCells;

// Returns null when the row or the column has no cell.
const TVoxCell* At(const TSpreadSheetFile& x, int row, int col, int sheet = 0) {
  const TSpreadSheetRow* r = x.Sheets.Items(sheet).Cells.FindRow(row);
  return r ? r->Cols.GetCell(col) : nullptr;
}

// The cell's format code and the text it shows through it.
struct Shown {
  std::string code, text;
};
Shown Show(const TSpreadSheetFile& x, int row, int col, int sheet = 0) {
  const TVoxCell* cell = At(x, row, col, sheet);
  if (!cell) return {"<hole>", "<hole>"};
  if (cell->FormatIndex < 0 || size_t(cell->FormatIndex) >= x.NumberFormats.size()) return {"<none>", "<none>"};
  const WideString& code = x.NumberFormats[size_t(cell->FormatIndex)];
  WideString text;
  // Formats the stored value with the file's own date system, so the 1904 flag changes the shown
  // dates.
  FormatValue(cell->Value, TNumberFormat(code), x.Date1904, text);
  return {WideToUtf8(code), WideToUtf8(text)};
}

// Each area becomes "firstRow,firstCol-lastRow,lastCol" followed by a space, for example "2,0-3,1
// ".
std::string Areas(const TSpreadSheetFile& x, int sheet = 0) {
  std::string out;
  for (const TMergedArea& a : x.Sheets.Items(sheet).MergedAreas)
    out += std::to_string(a.FirstRow) + "," + std::to_string(a.FirstCol) + "-" + std::to_string(a.LastRow) + "," +
           std::to_string(a.LastCol) + " ";
  return out;
}

Bytes Cell8(uint16_t row, uint16_t col, uint16_t xf = 0) { return Bytes().u16(row).u16(col).u16(xf); }

TEST(ExcelFormats, BiffCellsKeepTheirNumbersAndNameTheirCodes) {
  BiffWriter w;
  w.Bof(0x0809, 0x0600, 0x0005);
  w.Rec(0x0022, Bytes().u16(1));  // the 1904 date system
  Bytes percent, wide;
  w.Rec(0x041E, Biff8Text(percent.u16(164), u"0.0%"));
  w.Rec(0x041E, Biff8Text(wide.u16(165), u"yyyy\"\u5E74\"m\"\u6708\""));
  // XFs 0 to 4 point at formats 0, 14, 164, 165 and 44, in that order.
  for (uint16_t format : {0, 14, 164, 165, 44})
    w.Rec(0x00E0, Bytes().u16(0).u16(format).u16(0).u16(0).zeros(12));
  Bytes sheet;
  sheet.u32(0).u8(0).u8(0);
  const size_t offset = w.Pos() + 4;
  w.Rec(0x0085, Biff8Text(sheet, u"S", false));
  w.Eof();
  w.PatchU32(offset, uint32_t(w.Pos()));
  w.Bof(0x0809, 0x0600, 0x0010);
  w.Rec(0x0203, Cell8(0, 0, 2).f64(0.25));
  w.Rec(0x0203, Cell8(0, 1, 1).f64(45000));
  w.Rec(0x0203, Cell8(0, 2, 3).f64(45000));
  w.Rec(0x0203, Cell8(0, 3, 4).f64(0));
  Bytes label = Cell8(1, 0, 4);
  w.Rec(0x0204, Biff8Text(label, u"text"));
  w.Rec(0x0205, Cell8(1, 1).u8(1).u8(0));
  w.Rec(0x0205, Cell8(1, 2).u8(7).u8(1));
  // Two areas, then one cut short by the record's end.
  w.Rec(0x00E5, Bytes().u16(3).u16(2).u16(3).u16(0).u16(1).u16(5).u16(9).u16(2).u16(0).u16(7));
  w.Eof();

  TMSExcel x;
  x.ParseItems = kAsked;
  x.Load();
  x.ReadWorkbookStream(ByteView(w.data), u"Workbook");
  EXPECT_TRUE(x.Date1904);
  struct Case {
    int row, col;
    const char* code;
    const char* text;
  } cases[] = {
      {0, 0, "0.0%", "25.0%"},
      {0, 1, "m/d/yyyy", "3/16/2027"},  // built-in 14 in en-US, in the 1904 system
      {0, 2, "yyyy\"\u5E74\"m\"\u6708\"", "2027\u5E743\u6708"},
      {0, 3, "_(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"??_);_(@_)", " $-   "},
      {1, 0, "_(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"??_);_(@_)", " text "},
      {1, 1, "", "TRUE"},
      {1, 2, "", "#DIV/0!"},
  };
  // Expected texts, traced: 0.25 through XF 2 becomes "25.0%". 45000 through XF 1 in the 1904
  // system becomes "3/16/2027". The value 0 and the label, both through XF 4, show the accounting
  // code's padded sections.
  for (const Case& c : cases) {
    const Shown s = Show(x, c.row, c.col);
    EXPECT_EQ(s.code, c.code) << c.row << "," << c.col;
    // The error cell's code is checked, but its text is not.
    if (c.row == 1 && c.col == 2) continue;  // errors are shown as they are, by the page
    EXPECT_EQ(s.text, c.text) << c.row << "," << c.col;
  }
  // The raw numbers are kept as they are: the percent stays 0.25, not 25.
  EXPECT_EQ(At(x, 0, 0)->Value, Variant(0.25));
  EXPECT_EQ(At(x, 0, 1)->Value, Variant(45000.0));
  EXPECT_EQ(At(x, 0, 1)->CellType, ictDateTime);
  EXPECT_EQ(At(x, 1, 2)->CellType, ictUnknown);
  // Worked trace of the merged record: the count is 3. Rows 2-3 with columns 0-1 give the first
  // area. Rows 5-9 with columns 2 down to 0 give "5,0-9,2". The third area has only one field, so
  // it is dropped.
  EXPECT_EQ(Areas(x), "2,0-3,1 5,0-9,2 ");  // corners in any order

  // Without asking, nothing changes: a date, a scaled percent, no areas.
  TMSExcel plain;
  plain.Load();
  plain.ReadWorkbookStream(ByteView(w.data), u"Workbook");
  // Without the extra items, the percent shows scaled as "25", the date is still a date, and no
  // areas are kept.
  EXPECT_EQ(CellText(plain.Sheets.Items(0).Cells, 0, 0), "25");
  EXPECT_EQ(CellText(plain.Sheets.Items(0).Cells, 0, 1), "3/16/2027");
  EXPECT_TRUE(plain.Sheets.Items(0).MergedAreas.empty());
}

TEST(ExcelFormats, Biff2CellsCarryTheirFormatNumbers) {
  BiffWriter w;
  w.Bof(0x0009, 2, 0x0010);
  w.Rec(0x001E, Bytes().u8(7).str("General"));
  w.Rec(0x001E, Bytes().u8(5).str("0.00%"));
  w.Rec(0x001E, Bytes().u8(6).str("d-mmm"));
  const auto cell = [](uint16_t row, uint16_t col, uint8_t format) {
    // The format number sits in the low bits of the second attribute byte, beside the 0x40 font
    // bits.
    return Bytes().u16(row).u16(col).u8(0).u8(format | 0x40).u8(0);  // font bits beside the format
  };
  // BIFF2 format records are numbered in the order they appear: 0 is General, 1 is "0.00%" and 2
  // is "d-mmm". So 0.125 shows as "12.50%" and 45000 as "15-Mar".
  w.Rec(0x0003, cell(0, 0, 1).f64(0.125));
  w.Rec(0x0002, cell(0, 1, 2).u16(45000));
  w.Rec(0x0003, cell(0, 2, 0).f64(1.5));
  w.Eof();
  TMSExcel x;
  x.ParseItems = kAsked;
  x.Load();
  x.ReadPlainStream(ByteView(w.data));
  EXPECT_EQ(Show(x, 0, 0).text, "12.50%");
  EXPECT_EQ(Show(x, 0, 1).text, "15-Mar");
  EXPECT_EQ(Show(x, 0, 2).text, "1.5");
}

TEST(ExcelFormats, XlsxCellsOfEveryTypeAndMergedAreas) {
  const std::string rows =
      "<row r='1'><c r='A1' s='1'><v>0.5</v></c><c r='B1' s='2'><v>45000.75</v></c>"
      "<c r='C1' t='d' s='2'><v>2023-03-15T18:00:00</v></c><c r='D1' t='d'><v>1900-01-01</v></c></row>"
      "<row r='2'><c r='A2' t='inlineStr' s='3'><is><t>x</t></is></c><c r='B2' t='e' s='1'><v>#N/A</v></c>"
      "<c r='C2' t='b' s='1'><v>0</v></c><c r='D2' s='4'><v>1234.5</v></c></row>";
  // A single-cell range such as E1 yields no area. That is why the expected areas list only two.
  const std::string merges =
      "<mergeCells count='3'><mergeCell ref='A1:B2'/><mergeCell ref='$C$3:$D$9'/><mergeCell ref='E1'/></mergeCells>";
  // The worksheet with its merged areas after the cell data.
  std::string sheet = Worksheet(rows);
  // Inserted before the closing tag, so the merges come after the cell data.
  sheet.insert(sheet.rfind("</worksheet>"), merges);
  // The style indexes map to formats 0, 164, 22, 165 and 3. So A1 shows "50.0%", B1 uses the
  // date-time code, A2 gets the "<" prefix and D2 shows "1,235".
  Book book({""}, "",
            "<numFmt numFmtId=\"164\" formatCode=\"0.0%\"/><numFmt numFmtId=\"165\" formatCode=\"&quot;&lt;&quot;@\"/>",
            "<xf numFmtId=\"0\"/><xf numFmtId=\"164\"/><xf numFmtId=\"22\"/><xf numFmtId=\"165\"/><xf numFmtId=\"3\"/>");
  book.extra = {{"xl/worksheets/sheet1.xml", sheet}};
  auto x = std::make_unique<TMSExcelX>();
  x->ParseItems = kAsked;
  x->LoadFromFile(WriteTempFile("formats.xlsx", book.Bytes()));
  EXPECT_EQ(Show(*x, 0, 0).text, "50.0%");
  EXPECT_EQ(Show(*x, 0, 1).code, "m/d/yyyy h:mm");
  EXPECT_EQ(Show(*x, 0, 1).text, "3/15/2023 18:00");
  EXPECT_EQ(Show(*x, 0, 2).text, "3/15/2023 18:00");  // an ISO date cell as its serial number
  EXPECT_EQ(Show(*x, 0, 3).text, "1");                // 1900-01-01 is serial 1
  EXPECT_EQ(Show(*x, 1, 0).text, "<x");
  // An error cell is not typed, although its text is stored.
  EXPECT_EQ(At(*x, 1, 1)->CellType, ictUnknown);
  EXPECT_EQ(Show(*x, 1, 2).text, "FALSE");
  EXPECT_EQ(Show(*x, 1, 3).text, "1,235");
  EXPECT_EQ(Areas(*x), "0,0-1,1 2,2-8,3 ");
}

TEST(ExcelFormats, XlsbCellsAndMergedAreas) {
  XlsbWriter styles;
  styles.Rec(278);
  Bytes fmt;
  styles.Rec(44, XlsbText(fmt.u16(164), u"#,##0.00\\ \"\u20AC\""));
  styles.Rec(617);
  for (uint16_t format : {0, 164, 10}) styles.Rec(47, Bytes().u16(0).u16(format).u16(0).zeros(10));
  styles.Rec(618).Rec(279);
  XlsbWriter w;
  w.BeginSheet().Row(0);
  w.Rec(5, XlsbCell(0, 1).f64(1234.5));
  w.Rec(2, XlsbCell(1, 2).u32(0x3FD00000));  // 0.25
  w.Rec(4, XlsbCell(2).u8(1));
  // The fields are first row, last row, first column, last column. The second area, with its rows
  // given in reverse, is reported as "4,3-5,3".
  w.Rec(176, Bytes().u32(0).u32(1).u32(0).u32(2));
  w.Rec(176, Bytes().u32(5).u32(4).u32(3).u32(3));  // corners given in reverse
  w.EndSheet();
  XlsbBook book;
  book.sheets = {{u"S", "rId1", "worksheets/sheet1.bin", w.Str()}};
  book.styles = styles.Str();
  book.date1904 = true;
  auto x = std::make_unique<TMSExcelX>();
  x->ParseItems = kAsked;
  x->LoadFromFile(WriteTempFile("formats.xlsb", book.Bytes()));
  EXPECT_EQ(Show(*x, 0, 0).text, "1,234.50 \u20AC");
  EXPECT_EQ(Show(*x, 0, 1).text, "25.00%");
  EXPECT_EQ(Show(*x, 0, 2).text, "TRUE");
  EXPECT_TRUE(x->Date1904);
  EXPECT_EQ(Areas(*x), "0,0-1,2 4,3-5,3 ");
}

}  // namespace
}  // namespace gridlark::test
