// The commands that print an Excel workbook's macros, notes and names.
#include <gtest/gtest.h>

#include <vector>

#include "../container/CompoundWriter.h"
#include "../container/ZipBuilder.h"
#include "../excel/BiffWriter.h"
#include "TestSupport.h"
#include "cgi/CommandLine.h"
#include "excel/VoXLS.h"

using namespace gridlark;
using gridlark::test::RunProgram;

namespace {

// An .xlsx workbook with a comment whose texts need escaping, on a sheet
// whose name needs quoting.
std::string NotesBook() {
  // Builds a two-sheet package in which each sheet links its own comments part through a
  // relationship. The second sheet's author holds a tab. Its text holds a backslash, a tab, a
  // carriage return given as &#13;, a newline and a non-ASCII letter. It also has a comment with
  // an empty ref.
  test::ZipBuilder zip;
  zip.Add("xl/workbook.xml",
          "<workbook xmlns:r=\"r\"><sheets><sheet name=\"Plain_1\" r:id=\"rId1\"/>"
          "<sheet name=\"Bob's data\" r:id=\"rId2\"/></sheets></workbook>");
  zip.Add("xl/_rels/workbook.xml.rels",
          "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/>"
          "<Relationship Id=\"rId2\" Target=\"worksheets/sheet2.xml\"/></Relationships>");
  zip.Add("xl/worksheets/sheet1.xml", "<worksheet><sheetData/></worksheet>");
  zip.Add("xl/worksheets/sheet2.xml", "<worksheet><sheetData/></worksheet>");
  // Both sheet relationship parts share this prefix and differ only in the comments file name
  // appended below.
  const std::string rels = "<Relationships><Relationship Id=\"c\" Type=\"http://x/relationships/comments\" Target=\"../";
  zip.Add("xl/worksheets/_rels/sheet1.xml.rels", rels + "comments1.xml\"/></Relationships>");
  zip.Add("xl/worksheets/_rels/sheet2.xml.rels", rels + "comments2.xml\"/></Relationships>");
  zip.Add("xl/comments1.xml",
          "<comments><authors><author>Ann</author></authors><commentList>"
          "<comment ref=\"AA10\" authorId=\"0\"><text><t>one</t></text></comment></commentList></comments>");
  zip.Add("xl/comments2.xml",
          "<comments><authors><author>B\tC</author></authors><commentList>"
          "<comment ref=\"B3\" authorId=\"0\"><text><r><t xml:space=\"preserve\">a\\b\tc&#13;\nd \u00e9</t></r></text>"
          "</comment><comment ref=\"\" authorId=\"0\"><text><t>no cell</t></text></comment></commentList></comments>");
  const std::vector<uint8_t> bytes = zip.Build();
  return test::WriteTempFile("notes.xlsx", bytes);
}

// A BIFF5 workbook stream in the Cyrillic code page: a built-in name (its
// code stands for Print_Area) and three names of the workbook's own.
std::vector<uint8_t> NamesStream() {
  // Each name record written by the lambda carries an options word, a zero byte, the text length
  // in one byte, a zero word, eight zero bytes and then the text itself.
  test::BiffWriter w;
  w.Bof(0x0809, 0x0500, 0x0005);
  w.Rec(0x0042, test::Bytes().u16(1251));
  const auto name = [&](uint16_t options, std::string_view text) {
    w.Rec(0x0018, test::Bytes().u16(options).u8(0).u8(uint8_t(text.size())).u16(0).zeros(8).str(text));
  };
  // Options 0x0020 mark the built-in name; NamesWithBuiltInOnesNamed expects this entry printed as
  // _xlnm.Print_Area.
  name(0x0020, "\x06");
  name(0, "Total");
  name(0, "Tab\tbed");
  // A name made of non-ASCII bytes in the code page declared above; the names command is expected
  // to print it converted to UTF-8.
  name(0, "\xC4\xE0\xED\xED\xFB\xE5");
  w.Eof();
  return w.data;
}

// The stream is written to a .xls file as it is, with no compound-document wrapper around it.
std::string NamesBook() { return test::WriteTempFile("names.xls", NamesStream()); }

// Any one of --macros, --notes and --names selects the Items action, and repeating the same one is
// accepted. Two different ones are a usage problem. --help still wins over them and --version
// gives way to them. They take no SHEET argument, while after "--" the word is a file name.
TEST(Commands, ArgumentsOfTheItemCommands) {
  struct Case {
    std::vector<const char*> args;
    const char* problem;
    TCommandLine::TAction action;
  } cases[] = {
      {{"--notes", "a.xls"}, "", TCommandLine::TAction::Items},
      {{"a.xls", "--macros", "--macros"}, "", TCommandLine::TAction::Items},
      {{"--version", "--names", "a.xls"}, "", TCommandLine::TAction::Items},
      {{"--names", "--help"}, "", TCommandLine::TAction::Help},
      {{"--notes", "a.xls", "1"}, "too many arguments: '1'", {}},
      {{"--notes"}, "no FILE given", {}},
      {{"--macros", "--names", "a.xls"}, "--macros, --notes and --names go one at a time", {}},
      {{"--", "--notes"}, "", TCommandLine::TAction::Page},  // a file of that name
  };
  for (const Case& c : cases) {
    TCommandLine line;
    EXPECT_EQ(ParseCommandLine(c.args, line), c.problem) << c.args.front();
    // Tests for an empty C string; refused cases leave the action value-initialized and it is not
    // checked.
    if (*c.problem == 0) {
      EXPECT_EQ(line.Action, c.action) << c.args.front();
    }
  }
}

TEST(Commands, NotesOneALineEscaped) {
  // One line per note gives sheet!cell, author and text, separated by tabs. Tabs, backslashes, CR
  // and LF inside fields become \t, \\, \r and \n. A sheet name with an apostrophe is quoted with
  // the apostrophe doubled. Non-ASCII text stays UTF-8.
  const test::ProgramRun run = RunProgram({"--notes", NotesBook()}, {});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // Notes without a cell are left out.
  EXPECT_EQ(run.out,
            "Plain_1!AA10\tAnn\tone\n"
            "'Bob''s data'!B3\tB\\tC\ta\\\\b\\tc\\r\\nd \u00e9\n");
}

TEST(Commands, NamesWithBuiltInOnesNamed) {
  // Built-in names get the _xlnm. prefix, a tab inside a name is escaped as in notes, and the
  // code-page name comes out in UTF-8.
  const test::ProgramRun run = RunProgram({"--names", NamesBook()}, {});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "_xlnm.Print_Area\nTotal\nTab\\tbed\n\u0414\u0430\u043d\u043d\u044b\u0435\n");
}

// A workbook under a package's name is read as what its bytes say, as pages read it.
TEST(Commands, AMisnamedWorkbookIsReadByItsBytes) {
  // The same stream inside a compound document, under stream "Book" and saved with a .xlsx name,
  // must list the same names as the bare .xls.
  test::CompoundWriter cfb;
  cfb.AddStream(0, u"Book", NamesStream());
  const test::ProgramRun run = RunProgram({"--names", test::WriteTempFile("names.xlsx", cfb.Build())}, {});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, RunProgram({"--names", NamesBook()}, {}).out);
}

TEST(Commands, MacrosAsTheReaderAssemblesThem) {
  REQUIRE_CORPUS();
  const std::string file = test::CorpusPath("xlsm/vba.xlsm");
  // The expected text is taken from the reader itself with only VBA items requested, so the
  // command is compared with TMSExcelX.Macros rather than with a fixed string.
  TMSExcelX x;
  x.ParseItems = ipiVBA;
  x.LoadFromFile(file);
  ASSERT_FALSE(x.Macros.empty());
  const test::ProgramRun run = RunProgram({"--macros", file}, {});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, x.Macros);  // ASCII sources: the same bytes in UTF-8
  EXPECT_NE(run.out.find("MsgBox \"Hello from vba!\""), std::string::npos);
  // A workbook without a project prints nothing.
  EXPECT_EQ(RunProgram({"--macros", NamesBook()}, {}).out, "");
}

// A load failure exits with kExitLoadFailed, writes nothing to standard output and writes
// "gridlark: FILE: message" to standard error. A Lotus sample is refused because item commands
// read Excel workbooks only. Four bytes that form no workbook give the reader's format error.
TEST(Commands, FilesThatCannotBeRead) {
  test::ProgramRun run = RunProgram({"--notes", "/no/such.xls"}, {});
  EXPECT_EQ(run.status, kExitLoadFailed);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "gridlark: /no/such.xls: File /no/such.xls does not exist.\n");
  const std::string sample = std::string(GRIDLARK_SOURCE_DIR) + "/samples/budget.wk1";
  run = RunProgram({"--names", sample}, {});
  EXPECT_EQ(run.status, kExitLoadFailed);
  EXPECT_EQ(run.err, "gridlark: " + sample + ": macros, notes and names are read from Excel workbooks only\n");
  const std::string broken = test::WriteTempFile("broken.xls", {0x01, 0x02, 0x03, 0x04});
  run = RunProgram({"--macros", broken}, {});
  EXPECT_EQ(run.status, kExitLoadFailed);
  EXPECT_EQ(run.err, "gridlark: " + broken + ": Invalid file version or file format.\n");
  // Confined to a root, a file outside it is answered as missing.
  run = RunProgram({"--names", NamesBook()}, {"GRIDLARK_ROOT=" + std::string(GRIDLARK_SOURCE_DIR) + "/samples"});
  EXPECT_EQ(run.status, kExitLoadFailed);
  EXPECT_NE(run.err.find("does not exist."), std::string::npos);
  run = RunProgram({"--names", "a.xls", "b"}, {});
  EXPECT_EQ(run.status, kExitUsage);
  EXPECT_EQ(run.err, "gridlark: too many arguments: 'b'\nTry 'gridlark --help' for more information.\n");
  // A web server's request is a page, whatever the arguments.
  run = RunProgram({"--notes", "x"}, {"GATEWAY_INTERFACE=CGI/1.1", "QUERY_STRING=filename=/no/such.xls"});
  // With GATEWAY_INTERFACE set, the item option is ignored and the answer is a CGI page with
  // status 0.
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.rfind("Content-Type: text/html\r\n", 0), 0u);
}

}  // namespace
