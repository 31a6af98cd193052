// The built program answering requests for Quattro Pro files: whole pages.
#include <gtest/gtest.h>

#include <string>

#include "QuattroWriter.h"

namespace gridlark::test {
namespace {


// Builds one expected table row: the row tags are indented two spaces and each cell four, and
// every line ends in CR LF, because the page is compared byte for byte.
std::string Row(std::initializer_list<const char*> cells) {
  std::string out = "  <tr>\r\n";
  for (const char* c : cells) out += std::string("    ") + c + "\r\n";
  return out + "  </tr>\r\n";
}

// A DOS sheet aligns each label by its prefix ('^' centre, '"' right, '\'' left) and integers
// right, while a formula's value carries no align attribute; byte 0x82 in code page 437 is é,
// written as &#233;.
TEST(QuattroPage, DosSheetShowsLabelsByPrefixAndNumbersRight) {
  const std::string path = WriteTempFile("budget.wq1", QuattroWriter(QLayout::WQ1)
                                                           .Bof(kBofWQ1)
                                                           .Label(0, 0, '^', "Budget")
                                                           .Label(0, 1, '\'', "Rent & rates")
                                                           .Integer(1, 1, 950)
                                                           .Label(0, 2, '"', "Total")
                                                           .Formula(1, 2, 1362.35)
                                                           .Label(0, 3, '\'', "Caf\x82")
                                                           .Eof()
                                                           .Data());
  // A DOS file has one unnamed sheet, so the heading is its default caption Sheet1; cells with no
  // record show &nbsp, and the ampersand in the label is escaped as &amp;.
  const std::string expected = PageHead(path) + "<h1 align=\"center\">Sheet1</h1>\r\n<table border=\"1\">\r\n" +
                               Row({"<td align=\"center\">Budget</td>", "<td>&nbsp</td>"}) +
                               Row({"<td>Rent &amp; rates</td>", "<td align=\"right\">950</td>"}) +
                               Row({"<td align=\"right\">Total</td>", "<td>1362.35</td>"}) +
                               Row({"<td>Caf&#233;</td>", "<td>&nbsp</td>"}) + "</table>\r\n" + kPageFoot;
  // The whole response must equal the expected page, head and foot included.
  EXPECT_EQ(RunCgi("filename=" + path + "&hideabout=1"), expected);
}

// .WB1 files used to go to the Excel reader, which refused them.
TEST(QuattroPage, Wb1FilesAreQuattroPro) {
  QuattroWriter w;
  // A .WB1 sheet takes its caption from its name record, and its number 2.5 is right-aligned.
  w.Bof(kBofWB1).SheetBegin(0).SheetName("Prices").Label(0, 0, '\'', "Tea").Number(1, 0, 2.5).SheetEnd(0).Eof();
  const std::string path = WriteTempFile("prices.WB1", w.Data());
  const std::string expected = PageHead(path) + "<h1 align=\"center\">Prices</h1>\r\n<table border=\"1\">\r\n" +
                               Row({"<td>Tea</td>", "<td align=\"right\">2.5</td>"}) + "</table>\r\n" + kPageFoot;
  EXPECT_EQ(RunCgi("filename=" + path + "&hideabout=1"), expected);
}

TEST(QuattroPage, NotebookSheetByNumber) {
  NotebookWriter nb;
  // String entries count from 1, so a shared run from 1 stepping 1 gives "north" then "south";
  // sheet 0 stays empty.
  nb.Strings({"north", "south"})
      .Sheet(0, "Summary")
      .SheetEnd()
      .Sheet(1, "Regions")
      .Column(0, 0, 2, Repeated(7, 2, true).u32(1).u32(1))
      .Column(1, 0, 2, Bytes().raw(Entry(2).u16(120).data).raw(Entry(5).f64(80.5).data))
      .SheetEnd();
  const std::string path = WriteTempFile("regions.qpw", nb.Build());
  const std::string expected = PageHead(path) + "<h1 align=\"center\">Regions</h1>\r\n<table border=\"1\">\r\n" +
                               Row({"<td>north</td>", "<td align=\"right\">120</td>"}) +
                               Row({"<td>south</td>", "<td align=\"right\">80.5</td>"}) + "</table>\r\n" + kPageFoot;
  // sheet=1 picks the second sheet, counted from zero, so the heading is Regions.
  EXPECT_EQ(RunCgi("filename=" + path + "&sheet=1&hideabout=1"), expected);
}

TEST(QuattroPage, UnreadableFilesEndWithTheirMessage) {
  CompoundWriter noMain;
  // A compound document holding only a stream named Contents, so no main stream is found.
  noMain.AddStream(0, u"Contents", NotebookWriter().Data());
  // One record file with an unknown beginning-of-file word and one compound document with no main
  // stream.
  const std::pair<const char*, std::vector<uint8_t>> cases[] = {
      {"bad.wq2", QuattroWriter(QLayout::WQ2).Bof(0x0404).Integer(0, 0, 1).Data()},
      {"bad.qpw", noMain.Build()},
  };
  // Both fail the same way: the page heading is the reader's error message and no table is
  // written.
  for (const auto& [name, bytes] : cases) {
    const std::string path = WriteTempFile(name, bytes);
    EXPECT_EQ(RunCgi("filename=" + path + "&hideabout=1"),
              PageHead(path) + "<h1>Invalid file version or file format.</h1>\r\n" + kPageFoot);
  }
}

}  // namespace
}  // namespace gridlark::test
