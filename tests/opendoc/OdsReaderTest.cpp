// OpenDocument spreadsheets: tables, positions with repeats and covered
// cells, cell texts, types and alignment, limits, and packages that hold no
// spreadsheet.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "../container/ZipBuilder.h"
#include "container/VoxZipFile.h"
#include "opendoc/VoxOO.h"
#include "platform/Streams.h"

namespace gridlark::test {
namespace {

// Seven automatic styles: ce1 centers, ce2 fixes end alignment, ce3 takes alignment from the value
// type and ce4 has only a parent. P1, gr1 and L1 belong to the paragraph, graphic and list
// families.
constexpr const char* kStyles =
    "<office:automatic-styles>"
    "<style:style style:name='ce1' style:family='table-cell'><style:paragraph-properties fo:text-align='center'/>"
    "</style:style>"
    "<style:style style:name='ce2' style:family='table-cell'>"
    "<style:table-cell-properties style:text-align-source='fix'/><style:paragraph-properties fo:text-align='end'/>"
    "</style:style>"
    "<style:style style:name='ce3' style:family='table-cell'>"
    "<style:table-cell-properties style:text-align-source='value-type'/>"
    "<style:paragraph-properties fo:text-align='center'/></style:style>"
    "<style:style style:name='ce4' style:family='table-cell' style:parent-style-name='Default'/>"
    "<style:style style:name='P1' style:family='paragraph'><style:paragraph-properties fo:text-align='start'/>"
    "</style:style>"
    "<style:style style:name='gr1' style:family='graphic'/>"
    "<text:list-style style:name='L1'/>"
    "</office:automatic-styles>";

// content.xml with the automatic styles and the given tables.
std::string Content(const std::string& tables) {
  // Every table sits inside a content.xml that carries kStyles, so any test can name those styles.
  return "<?xml version='1.0' encoding='UTF-8'?><office:document-content office:version='1.2'>" +
         std::string(kStyles) + "<office:body><office:spreadsheet>" + tables +
         "</office:spreadsheet></office:body></office:document-content>";
}

// A package of two entries, mimetype and then content.xml.
std::vector<uint8_t> Package(const std::string& content) {
  ZipBuilder zip;
  zip.Add("mimetype", "application/vnd.oasis.opendocument.spreadsheet", false);
  zip.Add("content.xml", content);
  return zip.Build();
}

// Loads from memory with the reader's default settings.
std::unique_ptr<TVoxOpenOfficeSpreadsheet> Load(const std::vector<uint8_t>& bytes) {
  auto reader = std::make_unique<TVoxOpenOfficeSpreadsheet>();
  TMemoryStream stream(bytes);
  reader->LoadFromStream(stream);
  return reader;
}

std::unique_ptr<TVoxOpenOfficeSpreadsheet> LoadTables(const std::string& tables) {
  return Load(Package(Content(tables)));
}

// Takes row then column, unlike GetCell below.
std::string Cell(const TVoxOpenOfficeSpreadsheet& r, int row, int col, int sheet = 0) {
  return CellText(r.Sheets.Items(sheet).Cells, row, col);
}

const TVoxCell& StoredCell(TVoxOpenOfficeSpreadsheet& r, int row, int col) {
  // GetCell takes the column first; a missing cell throws, so the test fails on it instead of
  // reading through null.
  const TVoxCell* cell = r.Sheets.Items(0).Cells.GetCell(col, row);
  if (!cell) throw std::runtime_error("no cell");
  return *cell;
}

std::string Table(const std::string& rows, const std::string& name = "T") {
  return "<table:table table:name='" + name + "'>" + rows + "</table:table>";
}

TEST(OdsReader, SheetsAndCaptions) {
  // Three tables: a named one with an entity and Cyrillic text in its name, one with no name and
  // one with an empty name.
  const auto r = LoadTables(Table("<table:table-row><table:table-cell><text:p>a</text:p></table:table-cell>"
                                  "<table:table-cell><text:p>b</text:p></table:table-cell></table:table-row>",
                                  "First &amp; \xD0\x96") +
                            "<table:table><table:table-row/></table:table><table:table table:name=''/>");
  ASSERT_EQ(r->Sheets.Count(), 3);
  EXPECT_EQ(r->Sheets.Items(0).Caption, u"First & Ж");
  EXPECT_EQ(r->Sheets.Items(1).Caption, u"Sheet1");  // unnamed: the prefix and the 0-based number
  // An empty name attribute is kept as it is and not replaced by a default.
  EXPECT_EQ(r->Sheets.Items(2).Caption, u"");
  EXPECT_EQ(Cell(*r, 0, 0), "a");
  EXPECT_EQ(Cell(*r, 0, 1), "b");
  // Every automatic style is listed, of the class its family asks for.
  ASSERT_EQ(r->Styles.Count(), 7);
  EXPECT_EQ(r->Styles.Items(0).StyleName, "ce1");
  EXPECT_EQ(r->Styles.Items(0).StyleFamily, "table-cell");
  // ClassName tells which style class FindStyle found; an unknown name gives nullptr.
  EXPECT_STREQ(r->Styles.FindStyle("P1")->ClassName(), "TVoxOOStyleText");
  EXPECT_STREQ(r->Styles.FindStyle("gr1")->ClassName(), "TVoxOOStyleGraphic");
  EXPECT_STREQ(r->Styles.FindStyle("L1")->ClassName(), "TVoxOOStyleNumList");
  EXPECT_EQ(r->Styles.FindStyle("nope"), nullptr);
}

TEST(OdsReader, ValueTypesAndAlignment) {
  struct Case {
    const char* attributes;
    TVoxCellType type;
    TAlignment alignment;
  } cases[] = {
      {"", ictString, taLeftJustify},
      {"office:value-type='string'", ictString, taLeftJustify},
      {"office:value-type='float' office:value='1234.5'", ictDecimal, taRightJustify},
      {"office:value-type='date'", ictDateTime, taRightJustify},
      {"office:value-type='time'", ictString, taRightJustify},
      {"office:value-type='percentage'", ictString, taRightJustify},
      {"office:value-type='currency'", ictString, taRightJustify},
      {"office:value-type='boolean'", ictString, taRightJustify},
      {"office:value-type='float' table:style-name='ce1'", ictDecimal, taCenter},
      {"table:style-name='ce2'", ictString, taRightJustify},
      {"office:value-type='float' table:style-name='ce3'", ictDecimal, taRightJustify},  // alignment by value
      {"office:value-type='string' table:style-name='ce3'", ictString, taLeftJustify},
      {"office:value-type='float' table:style-name='ce4'", ictDecimal, taRightJustify},
      {"table:style-name='P1'", ictString, taLeftJustify},  // not a cell style
  };
  // Float becomes decimal and date becomes date-time; other value types stay strings but align
  // right. ce1 and ce2 override that alignment, ce3 keeps alignment by value type, and ce4 and the
  // paragraph style P1 change nothing.
  for (const Case& c : cases) {
    auto r = LoadTables(Table(std::string("<table:table-row><table:table-cell ") + c.attributes +
                              "><text:p>1,234.50</text:p></table:table-cell></table:table-row>"));
    const TVoxCell& cell = StoredCell(*r, 0, 0);
    // The paragraph text is stored whatever the type, and no number format is attached.
    EXPECT_EQ(cell.Value.AsString(), "1,234.50") << c.attributes;
    EXPECT_EQ(cell.CellType, c.type) << c.attributes;
    EXPECT_EQ(cell.Alignment, c.alignment) << c.attributes;
    EXPECT_EQ(cell.FormatIndex, -1);
  }
  // Without a style of its own a cell takes its row's, then its column's.
  auto r = LoadTables(Table(
      "<table:table-column table:number-columns-repeated='2'/><table:table-column table:default-cell-style-name='ce1'/>"
      "<table:table-row><table:table-cell table:number-columns-repeated='2'/>"
      "<table:table-cell><text:p>col</text:p></table:table-cell></table:table-row>"
      "<table:table-row table:default-cell-style-name='ce2'><table:table-cell table:number-columns-repeated='2'/>"
      "<table:table-cell><text:p>row</text:p></table:table-cell></table:table-row>"));
  // Column 2 has ce1 by default, so the plain cell in row 0 is centered; in row 1 the row's ce2
  // wins over the column's ce1.
  EXPECT_EQ(StoredCell(*r, 0, 2).Alignment, taCenter);
  EXPECT_EQ(StoredCell(*r, 1, 2).Alignment, taRightJustify);
}

TEST(OdsReader, PositionsFollowRepeatsAndCoveredCells) {
  // The header row counts as row 0 like any other.
  const auto r = LoadTables(Table(
      "<table:table-header-rows><table:table-row><table:table-cell><text:p>head</text:p></table:table-cell>"
      "</table:table-row></table:table-header-rows>"
      // An empty cell repeated 1000 times moves the next one on.
      "<table:table-row><table:table-cell table:number-columns-repeated='1000'/>"
      "<table:table-cell><text:p>far</text:p></table:table-cell></table:table-row>"
      // Three empty rows.
      "<table:table-row table:number-rows-repeated='3'><table:table-cell table:number-columns-repeated='9'/>"
      "</table:table-row>"
      // A text repeated over three columns; a merged area and the cells it covers.
      "<table:table-row><table:table-cell table:number-columns-repeated='3'><text:p>x</text:p></table:table-cell>"
      "<table:table-cell table:number-columns-spanned='3'><text:p>merged</text:p></table:table-cell>"
      "<table:covered-table-cell table:number-columns-repeated='2'><text:p>hidden</text:p></table:covered-table-cell>"
      "<table:table-cell><text:p>after</text:p></table:table-cell></table:table-row>"
      // Rows repeated with text: each of them holds it.
      "<table:table-row-group><table:table-row table:number-rows-repeated='2'>"
      "<table:covered-table-cell/><table:table-cell><text:p>twice</text:p></table:table-cell></table:table-row>"
      "</table:table-row-group>"
      "<table:table-row><table:table-cell><text:p>last</text:p></table:table-cell></table:table-row>"));
  EXPECT_EQ(Cell(*r, 0, 0), "head");
  EXPECT_EQ(Cell(*r, 1, 1000), "far");
  // Column 999 is the last of the thousand empty cells, which take positions but store nothing.
  EXPECT_EQ(Cell(*r, 1, 999), "<hole>");
  for (int c = 0; c < 3; ++c) EXPECT_EQ(Cell(*r, 5, c), "x");
  // The spanning cell takes one position. The two covered cells take columns 4 and 5 and their
  // text is dropped, so after lands at 6.
  EXPECT_EQ(Cell(*r, 5, 3), "merged");
  EXPECT_EQ(Cell(*r, 5, 4), "<hole>");
  EXPECT_EQ(Cell(*r, 5, 5), "<hole>");
  EXPECT_EQ(Cell(*r, 5, 6), "after");
  // The covered cell takes column 0 in each of rows 6 and 7.
  EXPECT_EQ(Cell(*r, 6, 1), "twice");
  EXPECT_EQ(Cell(*r, 7, 1), "twice");
  EXPECT_EQ(Cell(*r, 8, 0), "last");
  // The repeated empty rows 2 to 4 still count, so RowCount reaches row 8 + 1 = 9.
  EXPECT_EQ(r->Sheets.Items(0).Cells.RowCount, 9);
}

TEST(OdsReader, CellTextIsEveryParagraphWithItsSpans) {
  struct Case {
    const char* content;
    const char* text;
  } cases[] = {
      {"<text:p>Total: <text:span>42</text:span></text:p>", "Total: 42"},
      {"<text:p>a<text:span>b<text:a xlink:href='x'>c</text:a>d</text:span>e</text:p>", "abcde"},
      {"<text:p>one</text:p><text:p>two</text:p><text:p/>", "one\ntwo\n"},
      {"<text:p>a<text:s/>b<text:s text:c='3'/>c<text:tab/>d<text:line-break/>e</text:p>", "a b   c\td\ne"},
      {"<office:annotation><dc:creator>me</dc:creator><text:p>note</text:p></office:annotation><text:p>own</text:p>",
       "own"},
      {"<text:p>see<draw:frame><draw:text-box><text:p>box</text:p></draw:text-box></draw:frame></text:p>", "see"},
      {"<text:list><text:list-item><text:p>item</text:p></text:list-item></text:list><text:p>end</text:p>",
       "item\nend"},
      {"<text:p>'quoted'</text:p>", "'quoted'"},
      {"<text:p>\"What?\"  </text:p>", "\"What?\"  "},
      {"<text:p>&amp;lt; &lt;&#x416;&#127843;</text:p>", "&lt; <Ж\xF0\x9F\x8D\xA3"},
      {"<text:p><![CDATA[<b>]]></text:p>", "<b>"},
  };
  // Paragraphs join with a newline, so a trailing empty paragraph leaves a trailing newline.
  // Spaces, tabs and line breaks are written out, annotations and frames are left out, and
  // entities are decoded once.
  for (const Case& c : cases) {
    const auto r = LoadTables(
        Table(std::string("<table:table-row><table:table-cell>") + c.content + "</table:table-cell></table:table-row>"));
    EXPECT_EQ(Cell(*r, 0, 0), c.text) << c.content;
  }
  // A cell without paragraphs shows the value it stores; one with neither
  // is a hole.
  const auto r = LoadTables(Table(
      "<table:table-row><table:table-cell office:value-type='float' office:value='7'/>"
      "<table:table-cell office:value-type='date' office:date-value='2024-01-15'/>"
      "<table:table-cell office:value-type='float'/></table:table-row>"));
  // The float's value and the date's date-value are shown as written; a float with no value is a
  // hole.
  EXPECT_EQ(Cell(*r, 0, 0), "7");
  EXPECT_EQ(Cell(*r, 0, 1), "2024-01-15");
  EXPECT_EQ(Cell(*r, 0, 2), "<hole>");

  // A picture in a cell shows its link only when pictures are asked for.
  const std::string picture = Content(Table(
      "<table:table-row><table:table-cell><draw:frame><draw:image xlink:href='Pictures/1.png'><text:p>alt</text:p>"
      "</draw:image></draw:frame></table:table-cell></table:table-row>"));
  // By default the picture and its alternative text are left out, which leaves a hole.
  EXPECT_EQ(Cell(*Load(Package(picture)), 0, 0), "<hole>");
  TVoxOpenOfficeSpreadsheet pictures;
  // With ipiPictures, the cell text is the image's link.
  pictures.ParseItems |= ipiPictures;
  TMemoryStream stream(Package(picture));
  pictures.LoadFromStream(stream);
  EXPECT_EQ(Cell(pictures, 0, 0), "Pictures/1.png");
}

TEST(OdsReader, RepeatsAreCutAtTheLargestSheet) {
  // Rows repeated 99999999999 times are cut at the row limit, so the following row lies past it
  // and is dropped. The repeated row holds only an empty cell, so RowCount stays 0.
  auto r = LoadTables(Table(
      "<table:table-row table:number-rows-repeated='99999999999'><table:table-cell/></table:table-row>"
      "<table:table-row><table:table-cell><text:p>beyond</text:p></table:table-cell></table:table-row>",
      "A") +
                      Table("<table:table-row><table:table-cell table:number-columns-repeated='4294967297'>"
                            "<text:p>wide</text:p></table:table-cell><table:table-cell><text:p>beyond</text:p>"
                            "</table:table-cell></table:table-row>",
                            "B"));
  EXPECT_EQ(r->Sheets.Items(0).Cells.RowCount, 0);
  // 4294967297 does not fit in 32 bits; the repeat is cut at 16384 columns, so wide reaches the
  // last column and the next cell is dropped.
  EXPECT_EQ(r->Sheets.Items(1).Cells.ColCount, 16384);
  EXPECT_EQ(Cell(*r, 0, 16383, 1), "wide");

  // Copies made by repeats stop once the load has made kMaxRepeatedCells.
  TVoxOpenOfficeSpreadsheet counted;
  int64_t reports = 0;
  // Counts reports instead of storing, so the cap is checked without filling a sheet.
  counted.OnCellValue = [&](TCustomSpreadSheetFile*, int32_t, int32_t, int32_t, int32_t, const Variant&, TAlignment,
                            TVoxCellType) { ++reports; };
  // 1048576 rows of 16384 cells would be 2^20 × 2^14 = 2^34 copies of x.
  TMemoryStream stream(Package(Content(Table(
      "<table:table-row table:number-rows-repeated='1048576'>"
      "<table:table-cell table:number-columns-repeated='16384'><text:p>x</text:p></table:table-cell>"
      "</table:table-row>"))));
  counted.LoadFromStream(stream);
  // The first cell plus kMaxRepeatedCells copies are reported, and after that the load makes no
  // more copies.
  EXPECT_EQ(reports, kMaxRepeatedCells + 1);
}

TEST(OdsReader, SelectedSheetAndSheetIndex) {
  const std::string tables = Table("<table:table-row><table:table-cell><text:p>1</text:p></table:table-cell>"
                                   "</table:table-row>",
                                   "A") +
                             Table("<table:table-row><table:table-cell><text:p>2</text:p></table:table-cell>"
                                   "</table:table-row>",
                                   "B");
  TVoxOpenOfficeSpreadsheet r;
  r.SelectedSheet = 1;
  TMemoryStream stream(Package(Content(tables)));
  r.LoadFromStream(stream);
  // Both sheets exist, but the skipped sheet's cell is not stored.
  ASSERT_EQ(r.Sheets.Count(), 2);
  EXPECT_EQ(Cell(r, 0, 0, 0), "<hole>");
  EXPECT_EQ(Cell(r, 0, 0, 1), "2");
  // Selecting a sheet does not set SheetIndex, which reads -1 after the load.
  EXPECT_EQ(r.SheetIndex, -1);

  // A caller that sets SheetIndex once loading has begun stops after it.
  TVoxOpenOfficeSpreadsheet first;
  // The handler sets SheetIndex and then calls the default handler, so the first sheet is kept and
  // the load ends before the second.
  first.OnSheet = [&](TCustomSpreadSheetFile*, const WideString& caption, int32_t index, bool& skip) {
    first.SheetIndex = 0;
    first.DefaultOnSheet(caption, index, skip);
  };
  TMemoryStream again(Package(Content(tables)));
  first.LoadFromStream(again);
  EXPECT_EQ(first.Sheets.Count(), 1);
}

TEST(OdsReader, StreamsThatHoldNoSpreadsheet) {
  // Not a package, a package without content.xml, a document without body.
  for (const auto& bytes : {std::vector<uint8_t>{'P', 'K', 3, 4, 0}, std::vector<uint8_t>{0, 1, 2},
                            Package("<office:document-content/>")}) {
    // None of these throws; each loads with no sheets.
    EXPECT_EQ(Load(bytes)->Sheets.Count(), 0);
  }
  ZipBuilder other;
  other.Add("styles.xml", "<x/>");
  // A package whose only entry is styles.xml also gives no sheets.
  EXPECT_EQ(Load(other.Build())->Sheets.Count(), 0);
  // content.xml that does not match its checksum ends the load.
  ZipBuilder damaged;
  // crcXor makes the recorded checksum disagree with the entry's data.
  damaged.Add("content.xml", Content(Table(""))).crcXor = 1;
  try {
    Load(damaged.Build());
    ADD_FAILURE() << "loaded";
  } catch (const EZipFileCRCError& e) {
    // The message names the entry whose checksum failed.
    EXPECT_STREQ(e.what(), "CRC Error in \"content.xml\".");
  }
}

TEST(OdsReader, FlatAndUtf16Documents) {
  const std::string table =
      Table("<table:table-row><table:table-cell><text:p>\xD0\x96</text:p></table:table-cell></table:table-row>", "F");
  // A flat document: one XML file with office:document at its root, read as bytes rather than as a
  // package.
  const std::string flat = "<?xml version='1.0'?>\n<office:document>" + std::string(kStyles) +
                           "<office:body><office:spreadsheet>" + table + "</office:spreadsheet></office:body>"
                           "</office:document>";
  auto r = Load(std::vector<uint8_t>(flat.begin(), flat.end()));
  ASSERT_EQ(r->Sheets.Count(), 1);
  EXPECT_EQ(Cell(*r, 0, 0), "\xD0\x96");

  // content.xml stored as UTF-16 with a byte-order mark.
  WideString units;
  Utf8ToWide(Content(table), units);
  std::string utf16 = "\xFF\xFE";
  // Each UTF-16 unit is written low byte first, matching the FF FE mark.
  for (char16_t u : units) utf16 += {char(u & 0xFF), char(u >> 8)};
  // The UTF-16 text goes into the package as content.xml.
  r = Load(Package(utf16));
  ASSERT_EQ(r->Sheets.Count(), 1);
  EXPECT_EQ(Cell(*r, 0, 0), "\xD0\x96");
}

// Files written by real producers from the same small workbook.
TEST(OdsReader, FilesOfOtherProducers) {
  for (const char* name : {"libreoffice.ods", "libreoffice.fods", "gnumeric.ods", "python-odf.ods"}) {
    TVoxOpenOfficeSpreadsheet r;
    // Each producer's file must give the same captions and cells. The ExpectCell entries are
    // sheet, row, column and text, and the python-odf file holds only the first line of that cell.
    CheckWorkbook(r, FixturePath(std::string("ods/") + name), {u"Data", u"Zweite"},
                  {{0, 0, 0, "Text"}, {0, 1, 0, "Grüße €"}, {0, 1, 1, "1.5"}, {0, 1, 2, "2023-03-15"},
                   {0, 1, 3, "TRUE"}, {0, 1, 4, "25%"}, {0, 2, 0, std::string(name) == "python-odf.ods" ? "два"
                                                                                                     : "два\nlines"},
                   {0, 2, 3, "FALSE"}, {1, 0, 0, "second"}, {1, 0, 1, "2"}});
    // The 1.5 cell at row 1, column 1 is right-aligned in all four files.
    EXPECT_EQ(r.Sheets.Items(0).Cells.GetCell(1, 1)->Alignment, taRightJustify) << name;
  }
  TVoxOpenOfficeSpreadsheet sheetjs;
  // The sheetjs file is checked on fewer cells and shows its date as 3/15/23.
  CheckWorkbook(sheetjs, FixturePath("ods/sheetjs.ods"), {u"Data", u"Zweite"},
                {{0, 1, 0, "Grüße €"}, {0, 1, 2, "3/15/23"}, {0, 2, 1, "-42"}, {1, 0, 0, "second"}});
}

// Real files: cells where LibreOffice shows them, with its texts.
TEST(OdsReader, CorpusFiles) {
  REQUIRE_CORPUS();
  struct File {
    const char* path;
    std::initializer_list<const char16_t*> captions;
    std::initializer_list<ExpectCell> cells;
  };
  // The repeated-rows file has a hole at row 3, the covered cell is a hole, and in the crlf file
  // the second cell keeps its carriage return while the first has a plain newline.
  const File files[] = {
      {"ods/number_rows_repeated.ods",
       {u"Sheet1", u"Sheet2", u"Sheet3"},
       {{0, 0, 1, "B"}, {0, 2, 0, "C"}, {0, 3, 0, "<hole>"}, {0, 5, 1, "D"}, {0, 7, 0, "C"}, {2, 2, 0, "A"},
        {2, 9, 1, "D"}}},
      {"ods/with-annotation.ods", {u"table1"}, {{0, 0, 0, "cell a.1"}}},
      {"ods/covered.ods", {u"sheet1"}, {{0, 0, 0, "a1"}, {0, 1, 0, "a2"}, {0, 2, 0, "<hole>"}}},
      {"ods/merge_cells.ods", {u"Merge"}, {{0, 0, 2, "C1:C2"}, {0, 2, 2, "C3"}, {0, 3, 0, "… are merged separately"}}},
      {"ods/crlf.ods", {u"Sheet1"}, {{0, 0, 1, "abc\nDef"}, {0, 1, 1, "abc\r\ndef"}}},
      {"ods/sushi.ods", {u"Sheet1"}, {{0, 0, 0, "🍣"}}},
  };
  for (const File& f : files) {
    TVoxOpenOfficeSpreadsheet r;
    CheckWorkbook(r, CorpusPath(f.path), f.captions, f.cells);
  }
}

}  // namespace
}  // namespace gridlark::test
