// The built program answering requests for Lotus files: whole pages.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "LotusWriter.h"

namespace gridlark::test {
namespace {


// Cells are given column first, then row, so each sheet row becomes one table row; a label's
// prefix sets its alignment ('^' centre, '"' right, '\'' left) and numeric cells are
// right-aligned.
TEST(LotusPage, SheetShowsLabelsByPrefixAndNumbersRight) {
  // BOF 0x0406 makes the reader treat the file as wvWR1, so the WK1 cell records below apply.
  const std::string path = WriteTempFile("budget.wk1", LotusWriter()
                                                           .Bof(0x0406)
                                                           .Wk1Label(0, 0, '^', "Budget")
                                                           .Wk1Label(0, 1, '\'', "Item")
                                                           .Wk1Label(1, 1, '"', "Cost")
                                                           .Wk1Label(0, 2, '\'', "Rent & rates")
                                                           .Wk1Integer(1, 2, 950)
                                                           .Wk1Label(0, 3, '\'', "Food")
                                                           .Wk1Number(1, 3, 412.35)
                                                           .Wk1Label(0, 4, '"', "Total")
                                                           .Wk1Formula(1, 4, 1362.35)
                                                           .Eof()
                                                           .Data());
  // An empty cell prints as "&nbsp", an ampersand in a label is escaped as "&amp;", and the
  // formula cell shows its stored result, 1362.35.
  const std::string expected = PageHead(path) +
                               "<h1 align=\"center\">Sheet1</h1>\r\n"
                               "<table border=\"1\">\r\n"
                               "  <tr>\r\n    <td align=\"center\">Budget</td>\r\n    <td>&nbsp</td>\r\n  </tr>\r\n"
                               "  <tr>\r\n    <td>Item</td>\r\n    <td align=\"right\">Cost</td>\r\n  </tr>\r\n"
                               "  <tr>\r\n    <td>Rent &amp; rates</td>\r\n    <td align=\"right\">950</td>\r\n"
                               "  </tr>\r\n"
                               "  <tr>\r\n    <td>Food</td>\r\n    <td align=\"right\">412.35</td>\r\n  </tr>\r\n"
                               "  <tr>\r\n    <td align=\"right\">Total</td>\r\n"
                               "    <td align=\"right\">1362.35</td>\r\n"
                               "  </tr>\r\n"
                               "</table>\r\n" +
                               kPageFoot;
  // The whole page must match, head and foot included; hideabout=1 is passed in every test here.
  EXPECT_EQ(RunCgi("filename=" + path + "&hideabout=1"), expected);
}

TEST(LotusPage, NamedSheetOfAMultiSheetFile) {
  // BOF 0x1000 selects the WKS3 layout, where cell records carry a sheet index first; both names
  // come before any cell, so they become the two sheet captions.
  const std::string path = WriteTempFile("book.wk3", LotusWriter()
                                                         .Bof(0x1000)
                                                         .Wk3SheetName(0, "Q1")
                                                         .Wk3SheetName(1, "Q2")
                                                         .Wk3Label(0, 0, 0, '\'', "first")
                                                         .Wk3Number(1, 1, 1, 2.5)
                                                         .Eof()
                                                         .Data());
  // Sheet Q2 has one cell, at row 1, column 1, so its table spans 2 by 2 and holds a single value,
  // 2.5.
  const std::string expected = PageHead(path) +
                               "<h1 align=\"center\">Q2</h1>\r\n"
                               "<table border=\"1\">\r\n"
                               "  <tr>\r\n    <td>&nbsp</td>\r\n    <td>&nbsp</td>\r\n  </tr>\r\n"
                               "  <tr>\r\n    <td>&nbsp</td>\r\n    <td align=\"right\">2.5</td>\r\n  </tr>\r\n"
                               "</table>\r\n" +
                               kPageFoot;
  // sheet=1 is zero-based and picks the second sheet, so the heading is Q2 and not Q1.
  EXPECT_EQ(RunCgi("filename=" + path + "&sheet=1&hideabout=1"), expected);
}

TEST(LotusPage, UnreadableFilesEndWithTheirMessage) {
  // Each case stops the load with the reader's own message: record 0x37 under BOF 0x0404 marks a
  // password, BOF 0x2222 is no known version, and the extended number with exponent 0x7FFE is too
  // large for a double.
  const std::pair<const char*, std::vector<uint8_t>> cases[] = {
      {"Password protected file is not supported.",
       LotusWriter().Bof(0x0404).Wk1Integer(0, 0, 1).Record(0x37, Bytes().u32(0)).Data()},
      {"Invalid file version or file format.", LotusWriter().Bof(0x2222).Wk1Integer(0, 0, 1).Data()},
      {"Floating point overflow",
       LotusWriter().Bof(0x1000).Record(0x17, Bytes().u32(0).u64(1ull << 63).u16(0x7FFE)).Data()},
  };
  for (const auto& [message, bytes] : cases) {
    const std::string path = WriteTempFile("bad.wks", bytes);
    // A failed load gives the page head, the message as a plain heading and the foot, with no
    // table.
    EXPECT_EQ(RunCgi("filename=" + path + "&hideabout=1"),
              PageHead(path) + "<h1>" + message + "</h1>\r\n" + kPageFoot);
  }
}

// The bundled sample that scripts/sample.sh shows.
TEST(LotusPage, SampleBudgetShowsItsFigures) {
  // The sample is read from the source tree, and only these fragments are searched for, so the
  // rest of the page may change without breaking the test.
  const std::string page = RunCgi("filename=" + std::string(GRIDLARK_SOURCE_DIR) + "/samples/budget.wk1&hideabout=1");
  for (const char* line : {"<h1 align=\"center\">Sheet1</h1>\r\n",
                           "    <td align=\"center\">Household budget, first quarter</td>\r\n",
                           "    <td>Groceries</td>\r\n    <td align=\"right\">412.35</td>\r\n",
                           "    <td align=\"right\">Total</td>\r\n    <td align=\"right\">1877.85</td>\r\n",
                           "    <td align=\"right\">2294.68</td>\r\n  </tr>\r\n</table>\r\n"})
    EXPECT_NE(page.find(line), std::string::npos) << line;
}

}  // namespace
}  // namespace gridlark::test
