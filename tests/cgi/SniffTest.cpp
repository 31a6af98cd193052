// Files read by what they are: every family behind another family's name,
// web pages and text saved as workbooks, and bytes that match no family.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../container/CompoundWriter.h"
#include "../lotus/LotusWriter.h"
#include "../quattro/QuattroWriter.h"
#include "TestSupport.h"
#include "cgi/Sniff.h"

namespace gridlark::test {
namespace {

// Reads a whole fixture file into bytes; the empty braces give the end-of-stream iterator.
std::vector<uint8_t> Fixture(const std::string& name) {
  std::ifstream in(FixturePath(name), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Saves the bytes in a temporary file under the given name and returns the CGI page for it, with
// the about section hidden.
std::string PageOf(const std::string& name, const std::vector<uint8_t>& bytes) {
  return RunCgi("filename=" + WriteTempFile(name, bytes) + "&hideabout=1");
}

// Each case saves one family's bytes under another family's extension, or with none, as in "a". It
// expects what only the file's real reader would show: a cell text or a sheet heading. So the
// reader is chosen by the bytes and not by the name.
TEST(Sniff, EveryFamilyBehindAnotherName) {
  // The SheetJS fixtures hold a sheet "Data" whose first cell is "Text".
  const std::vector<uint8_t> lotus = LotusWriter().Bof(0x0406).Wk1Label(0, 0, '\'', "lotus").Eof().Data();
  // The Lotus and Quattro files each hold a single label at the first cell, so their text
  // appearing as a cell proves which reader ran.
  const std::vector<uint8_t> quattro = QuattroWriter(QLayout::WQ1).Bof(kBofWQ1).Label(0, 0, '\'', "quattro").Eof().Data();
  NotebookWriter notebook;
  // A notebook with one sheet named "Book" holding a single column entry, which is recognised by
  // its "Book" heading.
  notebook.Sheet(0, "Book").Column(0, 0, 1, Entry(2).u16(271)).SheetEnd();
  struct Case {
    std::vector<uint8_t> bytes;
    const char* name;
    const char* shows;
  } cases[] = {
      {Fixture("xls/sheetjs_biff8.xls"), "a.xlsx", "<td>Text</td>"},
      {Fixture("xls/sheetjs_biff8.xls"), "a.qpw", "<td>Text</td>"},
      {Fixture("xls/sheetjs_biff8.xls"), "a.wk1", "<td>Text</td>"},
      {Fixture("xls/sheetjs_biff8.xls"), "a.ods", "<td>Text</td>"},
      {Fixture("xls/sheetjs_biff5.xls"), "a.wb3", "<td>Text</td>"},
      {Fixture("xls/sheetjs_biff2.xls"), "a.wq2", "<td>Text</td>"},
      {Fixture("xls/sheetjs_biff2.xls"), "a.xlsb", "<td>Text</td>"},
      {Fixture("xlsx/sheetjs.xlsx"), "a.xls", "<h1 align=\"center\">Data</h1>"},
      {Fixture("xlsx/sheetjs.xlsx"), "a.xlsb", "<h1 align=\"center\">Data</h1>"},
      {Fixture("xlsx/sheetjs.xlsx"), "a.ods", "<h1 align=\"center\">Data</h1>"},
      {Fixture("xlsx/sheetjs.xlsx"), "a.wk4", "<h1 align=\"center\">Data</h1>"},
      {Fixture("xlsb/sheetjs.xlsb"), "a.xlsx", "<h1 align=\"center\">Data</h1>"},
      {Fixture("xlsb/sheetjs.xlsb"), "a", "<h1 align=\"center\">Data</h1>"},
      {Fixture("ods/sheetjs.ods"), "a.xls", "<h1 align=\"center\">Data</h1>"},
      {Fixture("ods/sheetjs.ods"), "a.xlsx", "<h1 align=\"center\">Data</h1>"},
      {Fixture("ods/sheetjs.ods"), "a.qpw", "<h1 align=\"center\">Data</h1>"},
      {lotus, "a.xls", "<td>lotus</td>"},
      {lotus, "a.wq1", "<td>lotus</td>"},
      {quattro, "a.wk1", "<td>quattro</td>"},
      {quattro, "a.xlsx", "<td>quattro</td>"},
      {notebook.Build(), "a.xls", "<h1 align=\"center\">Book</h1>"},
      {notebook.Build(), "a.xlsx", "<h1 align=\"center\">Book</h1>"},
      {Fixture("ods/libreoffice.fods"), "a.xls", "<h1 align=\"center\">Data</h1>"},
  };
  for (const Case& c : cases) {
    const std::string page = PageOf(c.name, c.bytes);
    // On failure the whole page is printed, showing what the chosen reader made of the bytes.
    EXPECT_NE(page.find(c.shows), std::string::npos) << c.name << " showing " << c.shows << "\n" << page;
  }
}

// A compound document holding EncryptionInfo and EncryptedPackage streams gets the encryption
// message under an Excel name and under a Lotus one alike.
TEST(Sniff, EncryptedPackageUnderAnyName) {
  CompoundWriter cfb;
  cfb.AddStream(0, u"EncryptionInfo", std::vector<uint8_t>(64, 1));
  cfb.AddStream(0, u"EncryptedPackage", std::vector<uint8_t>(64, 2));
  const std::vector<uint8_t> bytes = cfb.Build();
  for (const char* name : {"a.xlsx", "a.xls", "a.wk1"})
    EXPECT_NE(PageOf(name, bytes).find("<h1>Unknown encryption for data file.</h1>"), std::string::npos) << name;
}

TEST(Sniff, WebPagesAndTextSavedAsWorkbooks) {
  const auto bytes = [](std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  // UTF-16LE text: the byte-order mark FF FE, then each ASCII character followed by a zero byte.
  std::vector<uint8_t> unicodeText = {0xFF, 0xFE};
  for (char c : std::string("a\tb\r\n1\t2\r\n")) unicodeText.insert(unicodeText.end(), {uint8_t(c), 0});
  struct Case {
    std::vector<uint8_t> bytes;
    const char* heading;
  } cases[] = {
      {bytes("\xEF\xBB\xBF  <!DOCTYPE html>\n<html><body><table><tr><td>1</td></tr></table></body></html>"),
       "The file is a web page (HTML), not a spreadsheet."},
      {bytes("<table border=1><tr><td>x</td></tr></table>"), "The file is a web page (HTML), not a spreadsheet."},
      {bytes("name\tvalue\r\nx\t1\r\n"), "The file is tab-separated text, not a spreadsheet."},
      {unicodeText, "The file is tab-separated text, not a spreadsheet."},
      {bytes("name,value\nx,1\n"), "The file is comma-separated text, not a spreadsheet."},
      {bytes("<?xml version=\"1.0\"?>\n<?mso-application progid=\"Excel.Sheet\"?>\n"
             "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\"><Worksheet ss:Name=\"a,b\"/></Workbook>"),
       "The file is an Excel XML spreadsheet (XML Spreadsheet 2003), which is not read."},
  };
  // Each file saved under .xls gets a heading saying what it actually is, and the page has no
  // table at all.
  for (const Case& c : cases) {
    const std::string page = PageOf("a.xls", c.bytes);
    EXPECT_NE(page.find(std::string("<h1>") + c.heading + "</h1>"), std::string::npos) << page;
    EXPECT_EQ(page.find("<table"), std::string::npos);
  }
  // Under another family's name the bytes match none: that reader's answer.
  EXPECT_EQ(PageOf("a.ods", cases[2].bytes).find("tab-separated"), std::string::npos);
}

TEST(Sniff, BytesOfNoFamilyKeepTodaysAnswer) {
  // A bitmap, a ZIP archive of something else, a compound document of
  // something else, a lone BOF of an unknown version.
  const std::vector<uint8_t> bitmap = {'B', 'M', 0x36, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0, 0x28, 0};
  CompoundWriter other;
  other.AddStream(0, u"WordDocument", std::vector<uint8_t>(100, 0));
  // Each of the three gives the reader's usual format error page, so sniffing changes nothing for
  // bytes it does not recognise.
  for (const auto& bytes : {bitmap, other.Build(), Bytes().u16(0).u16(2).u16(0x0999).data})
    EXPECT_NE(PageOf("a.xls", bytes).find("<h1>Invalid file version or file format.</h1>"), std::string::npos);
  // SniffContent answers Unknown both for bytes of no family and for a path that cannot be opened.
  EXPECT_EQ(SniffContent(WriteTempFile("b.xls", bitmap), true, true), TContent::Unknown);
  EXPECT_EQ(SniffContent("/no/such/file", true, true), TContent::Unknown);
}

}  // namespace
}  // namespace gridlark::test
