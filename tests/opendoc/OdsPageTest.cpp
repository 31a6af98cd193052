// The built program answering a request for an .ods file: the whole page.
#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"
#include "../container/ZipBuilder.h"

namespace gridlark::test {
namespace {

// Runs the whole program as a CGI request on a small package and compares the complete response,
// headers and CRLF line endings included.
TEST(OdsPage, SheetWithTextsNumbersAndAlignment) {
  ZipBuilder zip;
  zip.Add("mimetype", "application/vnd.oasis.opendocument.spreadsheet", false);
  zip.Add("content.xml",
          "<?xml version='1.0' encoding='UTF-8'?><office:document-content><office:automatic-styles>"
          "<style:style style:name='ce1' style:family='table-cell'><style:paragraph-properties fo:text-align='center'/>"
          "</style:style></office:automatic-styles><office:body><office:spreadsheet>"
          "<table:table table:name='Caf\xC3\xA9'><table:table-column table:number-columns-repeated='3'/>"
          "<table:table-row><table:table-cell table:style-name='ce1'><text:p>Item</text:p></table:table-cell>"
          "<table:table-cell/><table:table-cell office:value-type='float' office:value='12.5'><text:p>12.50</text:p>"
          "</table:table-cell></table:table-row>"
          "<table:table-row table:number-rows-repeated='2'><table:table-cell table:number-columns-repeated='2'>"
          "<text:p>R &amp; D</text:p></table:table-cell></table:table-row>"
          "</table:table></office:spreadsheet></office:body></office:document-content>");
  const std::string path = WriteTempFile("book.ods", zip.Build());
  // The directory keeps its trailing slash; the title shows it, not the file name.
  const std::string dir = path.substr(0, path.rfind('/') + 1);
  // The UTF-8 caption comes out as the entity &#233; and ce1 centers Item. The float cell is
  // right-aligned with its paragraph text, and an empty cell becomes &nbsp. The repeated row and
  // repeated cell each appear in full, padded to the three columns of the first row.
  EXPECT_EQ(RunCgi("filename=" + path + "&hideabout=1"),
            "Content-Type: text/html\r\n\r\n<html>\r\n<head>\r\n"
            "<meta name=\"GENERATOR\" content=\"Gridlark 3.0 conversion\">\r\n"
            "<title>Gridlark 3.0 conversion, " + dir + "</title>\r\n</head>\r\n<body>\r\n"
            "<h1 align=\"center\">Caf&#233;</h1>\r\n<table border=\"1\">\r\n"
            "  <tr>\r\n    <td align=\"center\">Item</td>\r\n    <td>&nbsp</td>\r\n"
            "    <td align=\"right\">12.50</td>\r\n  </tr>\r\n"
            "  <tr>\r\n    <td>R &amp; D</td>\r\n    <td>R &amp; D</td>\r\n    <td>&nbsp</td>\r\n  </tr>\r\n"
            "  <tr>\r\n    <td>R &amp; D</td>\r\n    <td>R &amp; D</td>\r\n    <td>&nbsp</td>\r\n  </tr>\r\n"
            "</table>\r\n<hr>\r\n</body>\r\n</html>\r\n");
}

}  // namespace
}  // namespace gridlark::test
