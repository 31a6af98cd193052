// Worksheet cells of .xlsx packages: values by type, styles, positions,
// limits, column widths and formula texts.
#include <gtest/gtest.h>

#include <cstdlib>

#include "TestSupport.h"
#include "XlsxPackage.h"
#include "excel/VoXLSParts.h"

namespace gridlark::test {
namespace {

// Shared strings: a plain item, runs split inside a word, runs with the
// blank in the first one and a phonetic run, an item without text, one after
// it, references that must be decoded once only, and escaped characters.
const char* const kStrings =
    "<si><t>plain</t></si>"
    "<si><r><t>ab</t></r><r><rPr><b/></rPr><t>cd</t></r></si>"
    "<si><r><t xml:space=\"preserve\">Hello </t></r><r><t>World</t></r><rPh sb=\"0\" eb=\"1\"><t>HW</t></rPh></si>"
    "<si/>"
    "<si><t>after empty</t></si>"
    "<si><t>A &amp;#38; B &amp;amp; C</t></si>"
    "<si><t>a_x000D_\nb_x005F_x0041_ _x12_</t></si>";

// Cell formats: 0 General, 1 a built-in date, 2 a built-in percent, 3 a
// custom date and time, 4 a custom number format.
const char* const kNumFmts = "<numFmt numFmtId=\"164\" formatCode=\"yyyy\\-mm\\-dd hh:mm\"/>"
                             "<numFmt numFmtId=\"165\" formatCode=\"#,##0.000\"/>";
// Cells pick a format by position in this list through their s attribute, so s='3' means numFmtId
// 164, the custom date and time from kNumFmts. The built-in ids 14 and 10 need no numFmt entry.
const char* const kCellXfs = "<xf numFmtId=\"0\" fontId=\"0\"/><xf numFmtId=\"14\" fontId=\"0\"/>"
                             "<xf numFmtId=\"10\"/><xf numFmtId=\"164\"/><xf numFmtId=\"165\"/>";

// Every test that loads through here sees the same shared string indexes (0 to 6) and cell format
// indexes (0 to 4), because the rows always sit in a workbook carrying kStrings, kNumFmts and
// kCellXfs.
std::unique_ptr<TMSExcelX> LoadRows(const std::string& rows) {
  return LoadPackage(Book({rows}, kStrings, kNumFmts, kCellXfs).Bytes());
}

// Each case loads one cell at A1 in a fresh package. Some cases test edge inputs: s='99' lies past
// the five formats but is still reported as FormatIndex 99. Shared string 99 reads as empty text.
// A boolean reads True only for the text 1, so true gives False. An empty <v> with a style gives
// ictEmpty. Only the <v> written straight under <c> counts, not one inside extLst or a comment.
TEST(XlsxCells, ValuesByTypeAndStyle) {
  struct Case {
    // Each cell is written with r='A1' and sits alone in its own row.
    const char* cell;  // the <c> element, at column A of its own row
    // The text that Cell reports for A1.
    const char* text;
    TVoxCellType type;
    // The expected FormatIndex is -1 without an s attribute. Text cells expect -1 even when
    // styled, as the s='1' shared string case shows.
    int32_t format;
  };
  const Case cases[] = {
      {"<c r='A1'><v>1.5</v></c>", "1.5", ictDecimal, -1},
      {"<c r='A1' s='2'><v>0.25</v></c>", "25", ictDecimal, 2},
      {"<c r='A1' s='1'><v>45000</v></c>", "3/15/2023", ictDateTime, 1},
      {"<c r='A1' s='3'><v>45000.5</v></c>", "3/15/2023 12:00:00 PM", ictDateTime, 3},
      {"<c r='A1' s='4'><v>1234.5</v></c>", "1234.5", ictDecimal, 4},
      {"<c r='A1' s='99'><v>7</v></c>", "7", ictDecimal, 99},
      {"<c r='A1' t='n'><v> -1E3 </v></c>", "-1000", ictDecimal, -1},
      {"<c r='A1' t='s'><v>0</v></c>", "plain", ictString, -1},
      {"<c r='A1' t='s' s='1'><v>1</v></c>", "abcd", ictString, -1},
      {"<c r='A1' t='s'><v>2</v></c>", "Hello World", ictString, -1},
      {"<c r='A1' t='s'><v>3</v></c>", "", ictString, -1},
      {"<c r='A1' t='s'><v>4</v></c>", "after empty", ictString, -1},
      {"<c r='A1' t='s'><v>5</v></c>", "A &#38; B &amp; C", ictString, -1},
      {"<c r='A1' t='s'><v>99</v></c>", "", ictString, -1},
      {"<c r='A1' t='str'><f>B1&amp;\"x\"</f><v>R&amp;D &amp;#65;</v></c>", "R&D &#65;", ictString, -1},
      {"<c r='A1' t='str'><v><![CDATA[a<b]]></v></c>", "a<b", ictString, -1},
      {"<c r='A1' t='inlineStr'><is><t>Tom &amp; Jerry &#x41;</t></is></c>", "Tom & Jerry A", ictString, -1},
      {"<c r='A1' t='inlineStr'><is><r><t>ab</t></r><r><rPr/><t xml:space='preserve'>cd </t></r>"
       "<rPh><t>x</t></rPh></is></c>",
       "abcd ", ictString, -1},
      {"<c r='A1' t='e'><v>#N/A</v></c>", "#N/A", ictString, -1},
      {"<c r='A1' t='s'><v>6</v></c>", "a\r\nb_x0041_ _x12_", ictString, -1},
      {"<c r='A1' t='str'><v>x_x0009_y</v></c>", "x\ty", ictString, -1},
      {"<c r='A1' t='d'><v>2023-03-15T13:45:30.25Z</v></c>", "3/15/2023 1:45:30 PM", ictDateTime, -1},
      {"<c r='A1' t='d'><v>2023-03-15T23:59:59.999+02:00</v></c>", "3/16/2023", ictDateTime, -1},
      {"<c r='A1' t='d'><v>2023-03-15</v></c>", "3/15/2023", ictDateTime, -1},
      {"<c r='A1' t='d'><v>1899-12-29T06:00:00</v></c>", "12/29/1899 6:00:00 AM", ictDateTime, -1},
      {"<c r='A1' t='b'><v>1</v></c>", "True", ictBoolean, -1},
      {"<c r='A1' t='b'><v>0</v></c>", "False", ictBoolean, -1},
      {"<c r='A1' t='b'><v>true</v></c>", "False", ictBoolean, -1},
      {"<c r='A1'><f>1+1</f><v>2</v></c>", "2", ictDecimal, -1},
      {"<c r='A1' s='3'><v></v></c>", "", ictEmpty, -1},
      {"<c r='A1'><extLst><v>9</v></extLst><!-- <v>8</v> --><v>1</v></c>", "1", ictDecimal, -1},
  };
  // Each case loads its own package, so no case can see state left by another.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell);
    const auto x = LoadRows(std::string("<row r='1'>") + c.cell + "</row>");
    // ASSERT rather than EXPECT: a wrong text ends the case before GetCell's result is
    // dereferenced on the next lines.
    ASSERT_EQ(Cell(*x, 0, 0), c.text);
    // GetCell takes the column first and then the row, the reverse of Cell's argument order.
    const TVoxCell* cell = x->Sheets.Items(0).Cells.GetCell(0, 0);
    EXPECT_EQ(cell->CellType, c.type);
    EXPECT_EQ(cell->FormatIndex, c.format);
    // General cells align by value: numbers and dates right, booleans and
    // errors centred, texts left.
    const bool number = c.type == ictDecimal || c.type == ictDateTime;
    // Error cells report ictString, so only their t='e' attribute in the source XML tells them
    // apart from texts. The #N/A case must therefore expect taCenter although its type is a
    // string.
    const bool centred = c.type == ictBoolean || std::string_view(c.cell).find("t='e'") != std::string_view::npos;
    // For example, 45000 with s='1' is ictDateTime and so taRightJustify, while t='b' gives
    // taCenter.
    EXPECT_EQ(cell->Alignment, number ? taRightJustify : centred ? taCenter : taLeftJustify);
  }
}

// A1 holds a number and B1 a shared string, both with xf 1. The table shows that general falls
// back to alignment by value, fill and justify go left, centerContinuous centres and distributed
// goes right, for numbers and texts alike.
TEST(XlsxCells, AnExplicitAlignmentOfTheCellFormatWins) {
  const struct {
    const char* horizontal;
    TAlignment number, text;
  } cases[] = {
      {"general", taRightJustify, taLeftJustify}, {"left", taLeftJustify, taLeftJustify},
      {"center", taCenter, taCenter},             {"right", taRightJustify, taRightJustify},
      {"fill", taLeftJustify, taLeftJustify},     {"justify", taLeftJustify, taLeftJustify},
      {"centerContinuous", taCenter, taCenter},   {"distributed", taRightJustify, taRightJustify},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.horizontal);
    // xf 0 carries no alignment, so s='1' is what selects the horizontal value under test. The
    // vertical='top' setting is present but not checked.
    const std::string xfs = std::string("<xf numFmtId='0'/><xf numFmtId='0' applyAlignment='1'><alignment horizontal='") +
                            c.horizontal + "' vertical='top'/></xf>";
    const auto x = LoadPackage(
        Book({"<row r='1'><c r='A1' s='1'><v>5</v></c><c r='B1' s='1' t='s'><v>0</v></c></row>"}, kStrings, "", xfs)
            .Bytes());
    EXPECT_EQ(x->Sheets.Items(0).Cells.GetCell(0, 0)->Alignment, c.number);
    // GetCell(1, 0) is column B of row 1, the shared string cell.
    EXPECT_EQ(x->Sheets.Items(0).Cells.GetCell(1, 0)->Alignment, c.text);
  }
}

// The reader must produce the same double as strtod. The inputs include 9007199254740993, which
// lies between two doubles, the smallest subnormal, the largest double, a leading or trailing dot,
// leading zeros and a plus sign.
TEST(XlsxCells, NumbersReadToTheNearestDouble) {
  const char* const texts[] = {"0.1", "0.3", "1e-7", "-0", "2.5E+3", "1.23456789e+22", "123456789012345",
                               "1234567890123456", "12345.678900000001", "-98765.432109876543", "9007199254740993",
                               "4.9406564584124654E-324", "1.7976931348623157E308", ".5", "5.", "1E22", "1E23",
                               "0.000000000000000000001", "00012.50", "+7"};
  std::string rows;
  for (size_t i = 0; i < std::size(texts); ++i)
    rows += "<row><c r='A" + std::to_string(i + 1) + "'><v>" + texts[i] + "</v></c></row>";
  const auto x = LoadRows(rows);
  for (size_t i = 0; i < std::size(texts); ++i) {
    const TVoxCell* cell = x->Sheets.Items(0).Cells.GetCell(0, int(i));
    // A dropped cell is reported with its text and stops the test before it is dereferenced.
    ASSERT_NE(cell, nullptr) << texts[i];
    // EXPECT_EQ on doubles compares with ==, so for "-0" the sign of zero goes unchecked.
    EXPECT_EQ(cell->Value.Double(), std::strtod(texts[i], nullptr)) << texts[i];
  }
}

// A style alone, a type alone, or a formula without <v> leaves no cell at all. D1 shows that the
// row itself was still read.
TEST(XlsxCells, CellsWithoutValueAreHoles) {
  const auto x =
      LoadRows("<row r='1'><c r='A1' s='1'/><c r='B1' t='s'/><c r='C1'><f>A1</f></c><c r='D1'><v>1</v></c></row>");
  EXPECT_EQ(Cell(*x, 0, 0), "<hole>");
  EXPECT_EQ(Cell(*x, 0, 1), "<hole>");
  EXPECT_EQ(Cell(*x, 0, 2), "<hole>");
  EXPECT_EQ(Cell(*x, 0, 3), "1");
}

// Text in a numeric cell and a non-numeric shared string index both throw EVariantError and end
// the load. try/catch is used instead of EXPECT_THROW so the message can be checked.
TEST(XlsxCells, ValuesThatAreNoNumberEndTheLoad) {
  for (const char* cell : {"<c r='A1'><v>abc</v></c>", "<c r='A1' t='s'><v>x</v></c>"}) {
    try {
      LoadRows(std::string("<row>") + cell + "</row>");
      ADD_FAILURE() << cell << " loaded";
    } catch (const EVariantError& e) {
      EXPECT_STREQ(e.what(), "Invalid variant type conversion");
    }
  }
  // An impossible date such as February 30 fails like malformed digits do, with EConvertError.
  EXPECT_THROW(LoadRows("<row><c r='A1' t='d'><v>2023-02-30</v></c></row>"), EConvertError);
  EXPECT_THROW(LoadRows("<row><c r='A1' t='d'><v>2023-0x-01</v></c></row>"), EConvertError);
}

// With a handler that clears abort, a report that throws is skipped and the load goes on with the
// next cell.
TEST(XlsxCells, AFailingReportIsOfferedToTheErrorHandler) {
  TMSExcelX x;
  std::vector<std::string> seen;
  int errors = 0;
  x.OnCellValue = [&](TCustomSpreadSheetFile*, int32_t, int32_t row, int32_t col, int32_t, const Variant& v, TAlignment,
                      TVoxCellType) {
    // Column 1 is B1, since rows and columns reach the callback zero-based.
    if (col == 1) throw EConvertError("refused");
    seen.push_back(std::to_string(row) + "," + std::to_string(col) + "=" + v.AsString());
  };
  x.OnErrorProcess = [&](TCustomSpreadSheetFile*, const std::exception& e, bool& abort) {
    EXPECT_STREQ(e.what(), "refused");
    ++errors;
    // Setting abort to false is what lets C1 still be reported after B1 failed.
    abort = false;
  };
  const auto bytes = Book({"<row><c r='A1'><v>1</v></c><c r='B1'><v>2</v></c><c r='C1'><v>3</v></c></row>"}).Bytes();
  TMemoryStream stream(bytes);
  x.LoadFromStream(stream);
  // B1's value 2 is missing from seen because the throw came before push_back.
  EXPECT_EQ(seen, (std::vector<std::string>{"0,0=1", "0,2=3"}));
  EXPECT_EQ(errors, 1);

  // Without a handler the error ends the load.
  TMSExcelX y;
  // y gets the same throwing callback but no OnErrorProcess.
  y.OnCellValue = x.OnCellValue;
  // A second stream over the same bytes, so y reads the package from its start.
  TMemoryStream again(bytes);
  EXPECT_THROW(y.LoadFromStream(again), EConvertError);
}

// Cells without r take the next column, and empty <c/> elements still advance it. Rows without r
// count on from the previous row, so the row after r='5' is row 6, whose D6 reference also agrees.
TEST(XlsxCells, PositionsWithoutReferencesFollowRowsAndCells) {
  const auto x = LoadRows(
      "<row><c><v>1</v></c><c><v>2</v></c><c><v>3</v></c></row>"
      "<row><c/><c/><c t='s'><v>0</v></c></row>"
      "<row r='5'><c><v>5</v></c></row>"
      "<row><c r='D6'><v>6</v></c><c><v>7</v></c></row>");
  EXPECT_EQ(Cell(*x, 0, 2), "3");
  EXPECT_EQ(Cell(*x, 1, 2), "plain");  // third cell of the second row
  EXPECT_EQ(Cell(*x, 4, 0), "5");      // row numbers skip the rows left out
  EXPECT_EQ(Cell(*x, 5, 3), "6");
  EXPECT_EQ(Cell(*x, 5, 4), "7");      // after a referenced cell, the next column
  // RowCount is one more than the last zero-based row index: row 6 is index 5, so 6.
  EXPECT_EQ(x->Sheets.Items(0).Cells.RowCount, 6);
}

// Columns past XFD (16384) and rows past 1048576 are dropped, even when the row number does not
// fit 32 bits. C1 in the same row survives. RowCount 3 comes from row 3 and ColCount from XFD3.
TEST(XlsxCells, CellsBeyondTheFormatsLimitsAreDropped) {
  const auto x = LoadRows(
      "<row r='1'><c r='XFE1'><v>1</v></c><c r='A1048577'><v>2</v></c><c r='B99999999999999'><v>3</v></c>"
      "<c r='C1'><v>4</v></c></row>"
      "<row r='99999999999'><c><v>5</v></c></row><row r='2000000'><c><v>6</v></c></row>"
      "<row r='3'><c r='XFD3'><v>7</v></c></row>");
  const TSpreadSheetCells& cells = x->Sheets.Items(0).Cells;
  EXPECT_EQ(cells.RowCount, 3);
  EXPECT_EQ(cells.ColCount, 16384);
  EXPECT_EQ(Cell(*x, 0, 2), "4");
  EXPECT_EQ(Cell(*x, 2, 16383), "7");
}

// The very last cell of the grid is inside the limits and must load.
TEST(XlsxCells, LastRowOfTheFormatIsKept) {
  const auto x = LoadRows("<row r='1048576'><c r='XFD1048576'><v>1</v></c></row>");
  EXPECT_EQ(Cell(*x, 1048575, 16383), "1");
}

// Book({""}) gives one sheet with no rows, and extra then replaces all three parts with
// x:-prefixed ones. The styles and strings use the namespace 'm', not the main one, yet still
// read.
TEST(XlsxCells, PrefixedPartsReadLikeUnprefixedOnes) {
  Book book({""});
  book.extra = {{"xl/worksheets/sheet1.xml",
                 "<x:worksheet xmlns:x='http://schemas.openxmlformats.org/spreadsheetml/2006/main'><x:sheetData>"
                 "<x:row r='2'><x:c r='B2' t='s'><x:v>0</x:v></x:c><x:c t='inlineStr'><x:is><x:r><x:t>in</x:t></x:r>"
                 "<x:r><x:t>line</x:t></x:r></x:is></x:c><x:c s='1'><x:v>45000</x:v></x:c></x:row></x:sheetData>"
                 "</x:worksheet>"},
                {"xl/sharedStrings.xml", "<x:sst xmlns:x='m'><x:si><x:t>plain</x:t></x:si></x:sst>"},
                {"xl/styles.xml", "<x:styleSheet xmlns:x='m'><x:cellXfs><x:xf numFmtId='0'/><x:xf numFmtId='14'/>"
                                  "</x:cellXfs></x:styleSheet>"}};
  const auto x = LoadPackage(book.Bytes());
  EXPECT_EQ(Cell(*x, 1, 1), "plain");
  EXPECT_EQ(Cell(*x, 1, 2), "inline");
  // D2 has no reference, follows C2 and uses xf 1, which is numFmtId 14, so 45000 shows as a date.
  EXPECT_EQ(Cell(*x, 1, 3), "3/15/2023");
}

// In the first cell the bytes form valid UTF-8. In the second a lone high byte is not UTF-8 and
// falls back to the ANSI code page, so both show the same word.
TEST(XlsxCells, TextInTheDeclaredEncoding) {
  // UTF-8 by default, a byte that is no UTF-8 read in the ANSI code page,
  // and a worksheet that declares a code page.
  const std::string row = "<row><c t='inlineStr'><is><t>Caf\xC3\xA9</t></is></c><c t='inlineStr'><is><t>Caf\xE9</t>"
                          "</is></c></row>";
  Book utf8({row});
  EXPECT_EQ(Cell(*LoadPackage(utf8.Bytes()), 0, 0), "Café");
  EXPECT_EQ(Cell(*LoadPackage(utf8.Bytes()), 0, 1), "Café");
  Book ansi;
  ansi.extra = {{"xl/worksheets/sheet1.xml", "<?xml version='1.0' encoding='windows-1252'?><worksheet><sheetData>" +
                                                 row + "</sheetData></worksheet>"}};
  // Under the declared code page each byte is one character, so the two UTF-8 bytes of the first
  // cell become two characters.
  EXPECT_EQ(Cell(*LoadPackage(ansi.Bytes()), 0, 0), "CafÃ©");
  EXPECT_EQ(Cell(*LoadPackage(ansi.Bytes()), 0, 1), "Café");
}

// The UTF-8 text as UTF-16 bytes with a byte-order mark.
std::string Utf16Part(const std::string& utf8, bool big) {
  // Utf8ToWide fills units with the UTF-16 text of utf8.
  WideString units;
  Utf8ToWide(utf8, units);
  // The byte-order mark comes first: FE FF for big-endian, FF FE for little-endian.
  std::string out = big ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t u : units) {
    const char lo = char(u & 0xFF), hi = char(u >> 8);
    // Big-endian writes each unit's high byte first and little-endian its low byte first.
    out += big ? hi : lo;
    out += big ? lo : hi;
  }
  return out;
}

// The parts declare encoding='UTF-16' with no byte order, so only the mark written by Utf16Part
// tells the reader how to read them.
TEST(XlsxCells, PartsStoredAsUtf16) {
  // Worksheet and shared strings in both byte orders, whatever encoding
  // they declare, with a character beyond the 16-bit range.
  for (bool big : {false, true}) {
    Book book;
    book.extra = {
        {"xl/worksheets/sheet1.xml",
         Utf16Part("<?xml version='1.0' encoding='UTF-16'?><worksheet><sheetData><row><c t='s'><v>0</v></c>"
                   "<c t='inlineStr'><is><t>Жук \xF0\x9F\x8D\xA3</t></is></c><c><v>2.5</v></c></row></sheetData>"
                   "</worksheet>",
                   big)},
        {"xl/sharedStrings.xml", Utf16Part("<?xml version='1.0' encoding='UTF-16'?><sst><si><t>Café</t></si></sst>", big)}};
    const auto x = LoadPackage(book.Bytes());
    EXPECT_EQ(Cell(*x, 0, 0), "Café") << big;
    EXPECT_EQ(Cell(*x, 0, 1), "Жук \xF0\x9F\x8D\xA3") << big;
    EXPECT_EQ(Cell(*x, 0, 2), "2.5") << big;
  }
}

// The cuts give an empty part, a part cut partway through, a cut 4 bytes into B1's start tag, and
// one 10 bytes before the end. A1 is expected as "1" only when the cut falls after the start of
// the first </v>.
TEST(XlsxCells, ACutWorksheetKeepsTheCellsBeforeTheCut) {
  const std::string sheet = Worksheet("<row><c r='A1'><v>1</v></c><c r='B1'><v>2</v></c></row>");
  for (size_t cut : {size_t(0), size_t(60), sheet.find("<c r='B1'") + 4, sheet.size() - 10}) {
    Book book;
    book.extra = {{"xl/worksheets/sheet1.xml", sheet.substr(0, cut)}};
    const auto x = LoadPackage(book.Bytes());
    EXPECT_EQ(Cell(*x, 0, 0), cut > sheet.find("</v>") ? "1" : "<hole>") << cut;
  }
}

TEST(XlsxCells, ColumnWidthsAndFormulaTexts) {
  Book book;
  book.extra = {{"xl/worksheets/sheet1.xml",
                 Worksheet("<row r='1'><c r='A1'><f>SUM(B1:B3)&gt;0</f><v>1</v></c><c r='B1'><f t='shared' si='0'/>"
                           "<v>2</v></c></row>",
                           "<cols><col min='2' max='4' width='12.5'/><col min='6' max='99999999' width='1e308'/>"
                           "<col min='7' width='3'/><col min='10' max='9' width='3'/></cols>")}};
  const auto x = LoadPackage(book.Bytes());
  // Index 0 is column A. The entry min 2 to 4 fills B to D, and 12.5 characters become 12.5 * 256
  // = 3200. The entries with a huge max, a missing max, or min above max add nothing.
  EXPECT_EQ(x->Sheets.Items(0).ColumnWidths, (std::vector<int32_t>{0, 3200, 3200, 3200}));
  ASSERT_EQ(x->FormulaTexts.size(), 2u);
  // Each formula text gets a leading '=', and &gt; is decoded to '>'.
  EXPECT_EQ(x->FormulaTexts[0].FormulaText, u"=SUM(B1:B3)>0");
  EXPECT_EQ(x->FormulaTexts[0].Row, 0);
  // A shared formula with no text of its own still yields a text, "=", at B1's column 1.
  EXPECT_EQ(x->FormulaTexts[1].FormulaText, u"=");
  EXPECT_EQ(x->FormulaTexts[1].Col, 1);

  // A width entry as wide as the sheet reports every column once, no more.
  Book wide;
  // The range 0 to INT32_MAX is bounded by the sheet's 16384 columns rather than reported entry by
  // entry.
  wide.extra = {{"xl/worksheets/sheet1.xml", Worksheet("", "<cols><col min='0' max='2147483647' width='2'/></cols>")}};
  EXPECT_EQ(LoadPackage(wide.Bytes())->Sheets.Items(0).ColumnWidths.size(), 16384u);
}

// row and col start at 99 so each case shows that both are always written, with -1 for a part that
// is missing or out of range. For example, "AB" counts A=1 ... Z=26, AA=27, AB=28, giving the
// zero-based column 27.
TEST(XlsxCells, ParseCellRef) {
  const struct {
    const char* ref;
    int32_t row, col;
  } cases[] = {
      {"A1", 0, 0},       {"$B$7", 6, 1},     {"'C'3", 2, 2},           {"\"AB\"12", 11, 27},
      {"XFD1048576", 1048575, 16383},        {"XFE1", 0, -1},          {"A1048577", -1, 0},
      {"A0", -1, 0},      {"a1", -1, -1},     {"", -1, -1},             {"B", -1, 1},
      {"12", 11, -1},     {"ZZZZZZZZZZZZ1", 0, -1},                     {"B99999999999999999999", -1, 1},
  };
  for (const auto& c : cases) {
    // In "a1" lowercase letters are no column, and the row is -1 too. In "12" only the row is
    // read.
    int32_t row = 99, col = 99;
    ParseCellRef(c.ref, row, col);
    EXPECT_EQ(row, c.row) << c.ref;
    EXPECT_EQ(col, c.col) << c.ref;
  }
}

}  // namespace
}  // namespace gridlark::test

namespace gridlark {

// Part texts with references decode as widening them and then decoding
// every reference does, whichever way they take.
TEST(XlsxCells, PartTextReferencesDecodeOnce) {
  const char* const raws[] = {
      "", "plain", "a &amp; b", "&amp;amp;", "&lt;&gt;&quot;&apos;", "&amp", "&apos", "&AMP;", "&", "x&y",
      "&nbsp;x", "&#65;&#x42;", "&deg;", "caf\xC3\xA9 &amp; th\xC3\xA9", "&lt;b&gt;_x000D_", "tail &",
  };
  for (const char* raw : raws) {
    TPartText text;
    // The reference path: Append widens raw onto text that is already there, and
    // DecodeHtmlEntities then decodes the whole string.
    WideString expected = u">";
    text.Append(raw, expected);
    DecodeHtmlEntities(expected);
    WideString got = u">";  // added to what is there
    // AppendDecoded must match the reference in one pass. For example, "&amp;amp;" must give
    // "&amp;", not "&".
    const bool escapes = text.AppendDecoded(raw, got);
    // The strings are compared as UTF-8 so a failure prints readable text.
    EXPECT_EQ(WideToUtf8(got), WideToUtf8(expected)) << raw;
    const std::string_view s(raw);
    // The return value is true just when raw holds '_' or a numeric reference "&#". So
    // "&#65;&#x42;" and the _x000D_ item are true, while "&amp;" is false.
    EXPECT_EQ(escapes, s.find('_') != s.npos || s.find("&#") != s.npos) << raw;
  }
}

}  // namespace gridlark
