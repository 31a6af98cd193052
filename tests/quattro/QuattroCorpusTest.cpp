// Real Quattro Pro files from the shared corpus, written by Quattro Pro for
// DOS and for Windows: each loads completely and shows the cells LibreOffice
// shows, where LibreOffice shows them. Formula cells show the value the
// file stored, dates their serial numbers.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "quattro/VoWQ.h"

namespace gridlark::test {
namespace {

// The test sheet SheetJS keeps in every format: numbers, formula values,
// labels, a date serial and a fraction.
#define SHEETJS_CELLS                                                                                      \
  {0, 0, 0, "1"}, {0, 0, 2, "3"}, {0, 1, 0, "1"}, {0, 1, 1, "0"}, {0, 1, 3, "sheetjs"}, {0, 2, 0, "foo"}, \
      {0, 2, 2, "41689"}, {0, 2, 3, "0.3"}, {0, 3, 2, "qux"}, {0, 3, 3, "<hole>"}
// Soil observations kept as .WQ1 and .WQ2 by Quattro Pro for DOS.
#define KSBASE_CELLS                                                                                           \
  {0, 0, 0, "OBSERV"}, {0, 0, 13, "REMARKS"}, {0, 2, 0, "4001"}, {0, 2, 1, "35249"}, {0, 2, 2, "683.38"},     \
      {0, 2, 9, "0.14963475091262"}, {0, 35, 0, "4034"}, {0, 35, 5, "cl"}, {0, 35, 6, "INF"}, {0, 83, 0, "4082"}, \
      {0, 83, 8, "52"}, {0, 83, 12, "14"}

TEST(QuattroCorpus, RecordFilesShowTheirCells) {
  REQUIRE_CORPUS();
  struct File {
    const char* path;
    TWQVersion version;
    std::initializer_list<const char16_t*> captions;
    std::initializer_list<ExpectCell> cells;
  };
  // Each entry gives a corpus path, the version the reader must detect, the sheet captions in
  // order, and the expected cells as sheet, row, column and text.
  const File files[] = {
      {"wq1/write_qpdos.wq1", qvWQ1, {u"Sheet1"}, {SHEETJS_CELLS}},
      {"wq1/KSBASE.WQ1", qvWQ1, {u"Sheet1"}, {KSBASE_CELLS}},
      {"wq2/KSBASE.WQ2", qvWQ2, {u"Sheet1"}, {KSBASE_CELLS}},
      // A formula whose stored result is text, from another file.
      {"wq2/DEST.WQ2", qvWQ2, {u"Sheet1"}, {{0, 0, 3, "bitsgalore.org"}, {0, 1, 3, "2025"}, {0, 0, 0, "<hole>"}}},
      {"wq2/KS4000.WQ2",
       qvWQ2,
       {u"Sheet1"},
       {{0, 0, 0, "SATURATED HYDRAULIC CONDUCTIVITY: INVERSE AUGERHOLE METHOD"},
        {0, 3, 1, "4003"},
        {0, 3, 4, "sal"},
        {0, 4, 0, "DEPTH(D):"},
        {0, 6, 2, "h'(cm)"},
        {0, 7, 3, "-16.9"},
        {0, 7, 9, "3.99928717237113"},
        {0, 38, 0, "32"}}},
      {"wq2/TESTLU.WQ2",
       qvWQ2,
       {u"Sheet1"},
       {{0, 0, 3, "SOIL"}, {0, 1, 1, "683.38"}, {0, 10, 4, "ssl"}, {0, 12, 0, "Lookup test:"}, {0, 14, 0, "4005"},
        {0, 14, 2, "3134.2"}, {0, 14, 4, "sal"}}},
      {"wb1/write_qpw.wb1", qvWB1, {u"Sheet1"}, {SHEETJS_CELLS}},
      {"wb1/testQuattro.wb1", qvWB1, {u"Sheet1"}, {{0, 0, 0, "X"}, {0, 1, 1, "10"}, {0, 5, 2, "30"}, {0, 10, 2, "10"}}},
      {"wb2/write_6.wb2", qvWB2, {u"Sheet1"}, {SHEETJS_CELLS}},
      {"wb2/testQuattro.wb2", qvWB2, {u"Sheet1"}, {{0, 0, 2, "Z"}, {0, 4, 1, "7"}, {0, 4, 2, "28"}}},
      {"wb2/poker.wb2",
       qvWB2,
       {u"Opening", u"Cards", u"Macros", u"Decision", u"Decision2", u"Graph"},
       {{1, 0, 0, "H_A"},
        {1, 0, 3, "The cards are dealt by sorting the two columns, with "},
        {2, 16, 0, "Status"},
        {2, 16, 1, "No. of hands: 5. Average per hand: +0.00 coins"},
        {2, 61, 1, "Full House: 30"},
        {2, 61, 4, "Full House"},
        {5, 1, 1, "-5"},
        {5, 500, 0, "500"}}},
  };
  // SCOPED_TRACE tags each failure with the file's path. A fresh reader for each file keeps state
  // from carrying over, and Version is checked after the load has set it.
  for (const File& f : files) {
    SCOPED_TRACE(f.path);
    TQuattroPro reader;
    CheckWorkbook(reader, CorpusPath(f.path), f.captions, f.cells);
    EXPECT_EQ(reader.Version, f.version);
  }
}

TEST(QuattroCorpus, NotebooksShowTheirCells) {
  REQUIRE_CORPUS();
  // This text is expected at the first cell of both newer-format test files below.
  const char* kX3 = "This is an example spreadsheet made with Quattro Pro X3.";
  struct File {
    const char* path;
    TWQVersion version;
    std::initializer_list<const char16_t*> captions;
    std::initializer_list<ExpectCell> cells;
  };
  const File files[] = {
      {"wb3/write_8.wb3", qvWB3, {u"Sheet1"}, {SHEETJS_CELLS}},
      {"wb3/testQUATTRO.wb3", qvWB3, {u"Sheet1"}, {{0, 0, 0, kX3}}},
      {"wb3/gantt.wb3",
       qvWB3,
       {u"Sheet1"},
       {{0, 4, 0, "Task"}, {0, 4, 1, "Start Date"}, {0, 5, 1, "35871"}, {0, 16, 0, "Planning Meeting"},
        {0, 16, 2, "1"}}},
      {"qpw/write_9.qpw", qvQP9, {u"Sheet1"}, {SHEETJS_CELLS}},
      {"qpw/testQUATTRO.qpw", qvQP9, {u"Sheet1"}, {{0, 0, 0, kX3}}},
  };
  for (const File& f : files) {
    SCOPED_TRACE(f.path);
    TQuattroPro reader;
    CheckWorkbook(reader, CorpusPath(f.path), f.captions, f.cells);
    EXPECT_EQ(reader.Version, f.version);
  }
}

// 256 sheets, runs with shared values stepping by 65,535, strings of the
// table and long texts of formula results.
TEST(QuattroCorpus, NotebookOfManySheets) {
  REQUIRE_CORPUS();
  TQuattroPro reader;
  reader.LoadFromFile(CorpusPath("qpw/q9test.qpw"));
  // The load must keep all 256 sheets, including the last one at index 255.
  ASSERT_EQ(reader.Sheets.Count(), 256);
  const std::pair<int, const char16_t*> captions[] = {{0, u"Numbers"}, {1, u"Words"}, {2, u"Logic"},
                                                      {3, u"Errors"}, {4, u"Sheet5"}, {254, u"Sheet255"},
                                                      {255, u"SheetIV!"}};
  for (const auto& [index, caption] : captions) EXPECT_EQ(reader.Sheets.Items(index).Caption, caption);
  const std::string sentence = "sesquipedalia is, in one sense of the word, a sesquipedalian. ";
  // Column 1 in rows 0, 1 and 12 follows 12 + 65535 × row: 12, 65547 and 786432. Row 0 of column 0
  // stays plain at 13 digits, while the small value in row 17 takes exponent form.
  const ExpectCell cells[] = {
      {0, 0, 0, "1234543212345"}, {0, 17, 0, "1.234543212345E-5"}, {0, 0, 1, "12"},   {0, 1, 1, "65547"},
      {0, 12, 1, "786432"},       {0, 13, 1, "-1"},            {0, 17, 1, "-5"},  {1, 0, 0, "SheetJS"},
      {1, 2, 2, "Sheet"},         {1, 4, 0, "62"},             {1, 12, 0, "4093"}, {2, 0, 0, "True"},
      {2, 10, 0, "/(AND|OR)/ logical, /(AND|X?OR)[BH]/ illogical?"},             {3, 3, 0, "Bad arguments"},
      {255, 0, 0, "SheetIV!"},    {255, 2, 0, "IV is oh so close to JS :("},
  };
  // CellText takes the row before the column.
  for (const ExpectCell& e : cells)
    EXPECT_EQ(CellText(reader.Sheets.Items(e.sheet).Cells, e.row, e.col), e.text)
        << e.sheet << " (" << e.row << "," << e.col << ")";
  const TSpreadSheetCells& words = reader.Sheets.Items(1).Cells;
  EXPECT_EQ(CellText(words, 4, 1), sentence);
  // Row 5 of the second sheet holds the sentence of row 4 twice over, and row 12 holds a text of
  // 4093 characters.
  EXPECT_EQ(CellText(words, 5, 1), sentence + sentence);
  EXPECT_EQ(CellText(words, 12, 1).size(), 4093u);
  // The notebook's string table must hold exactly 20 entries after loading.
  EXPECT_EQ(reader.SharedStrings.Count(), 20);
}

// Label prefixes align the cells as Quattro Pro showed them.
TEST(QuattroCorpus, LabelPrefixesAlign) {
  REQUIRE_CORPUS();
  TQuattroPro testlu, ks4000;
  testlu.LoadFromFile(CorpusPath("wq2/TESTLU.WQ2"));
  ks4000.LoadFromFile(CorpusPath("wq2/KS4000.WQ2"));
  // GetCell takes the column first: (3, 0) is the label at row 0, column 3 that the TESTLU list
  // expects as "SOIL". The prefixes ^, ' and " give center, left and right alignment.
  EXPECT_EQ(testlu.Sheets.Items(0).Cells.GetCell(3, 0)->Alignment, taCenter);   // ^SOIL
  EXPECT_EQ(testlu.Sheets.Items(0).Cells.GetCell(0, 0)->Alignment, taLeftJustify);  // 'OBSERV
  EXPECT_EQ(ks4000.Sheets.Items(0).Cells.GetCell(0, 6)->Alignment, taRightJustify);  // "i
}

TEST(QuattroCorpus, NotebookAuthors) {
  REQUIRE_CORPUS();
  TQuattroPro reader;
  reader.LoadFromFile(CorpusPath("qpw/testQUATTRO.qpw"));
  // Both the author and the last author must come out as the name stored in the file.
  EXPECT_EQ(reader.SummaryInformation.Author, "Christiaan Fluit");
  EXPECT_EQ(reader.SummaryInformation.LastAuthor, "Christiaan Fluit");
}

}  // namespace
}  // namespace gridlark::test
