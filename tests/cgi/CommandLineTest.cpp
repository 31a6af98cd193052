// The program's command line: arguments, the page on standard output, exit statuses.
#include <gtest/gtest.h>

#include <vector>

#include "TestSupport.h"
#include "cgi/CommandLine.h"

using namespace gridlark;
using gridlark::test::RunProgram;

namespace {

// Each case passes the argument list to ParseCommandLine and compares the returned problem text,
// where only an empty problem means accepted. Options may come before or after FILE. "--" ends
// option parsing, so "--odd name.xls" becomes the file. A lone "-" is taken as a file name. A
// SHEET that is not a whole number fitting int32_t is refused with the text it was given.
TEST(CommandLine, Arguments) {
  struct Case {
    std::vector<const char*> args;
    const char* problem;  // empty: accepted
    const char* file;
    int32_t sheet;
    bool firstPage, hideAbout;
  } cases[] = {
      {{"book.xls"}, "", "book.xls", 0, false, false},
      {{"book.xls", "2"}, "", "book.xls", 2, false, false},
      {{"--first-page", "book.xls", "--hide-about", "1"}, "", "book.xls", 1, true, true},
      {{"book.xls", "-3"}, "", "book.xls", -3, false, false},  // the first sheet, as sheet=-3 gives
      {{"--", "--odd name.xls"}, "", "--odd name.xls", 0, false, false},
      {{"-"}, "", "-", 0, false, false},
      {{}, "no FILE given", "", 0, false, false},
      {{"--first-page"}, "no FILE given", "", 0, false, false},
      {{"a.xls", "1", "2"}, "too many arguments: '2'", "", 0, false, false},
      {{"a.xls", "x"}, "SHEET must be a whole number, not 'x'", "", 0, false, false},
      {{"a.xls", "1.5"}, "SHEET must be a whole number, not '1.5'", "", 0, false, false},
      {{"a.xls", "99999999999"}, "SHEET must be a whole number, not '99999999999'", "", 0, false, false},
      {{"--firstpage", "a.xls"}, "unknown option '--firstpage'", "", 0, false, false},
      {{"-x", "a.xls"}, "unknown option '-x'", "", 0, false, false},
      {{""}, "FILE is empty", "", 0, false, false},
  };
  // A fresh TCommandLine for each case keeps fields parsed in one case from showing up in the
  // next.
  for (const auto& c : cases) {
    TCommandLine line;
    const std::string problem = ParseCommandLine(c.args, line);
    // The first argument labels a failing expectation; the empty list has no front(), so it is
    // labelled "(none)" instead.
    const std::string where = c.args.empty() ? "(none)" : c.args.front();
    EXPECT_EQ(problem, c.problem) << where;
    // The fields of a refused command line are not checked, since these cases give no meaningful
    // values for them.
    if (!problem.empty()) continue;
    EXPECT_EQ(line.Action, TCommandLine::TAction::Page) << where;
    EXPECT_EQ(line.Request.FileName, c.file) << where;
    EXPECT_EQ(line.Request.SheetIndex, c.sheet) << where;
    EXPECT_EQ(line.Request.FirstPage, c.firstPage) << where;
    EXPECT_EQ(line.Request.HideAbout, c.hideAbout) << where;
  }
  // One TCommandLine serves both parses, and each call sets Action afresh: Help first, then
  // Version.
  TCommandLine line;
  // "--help" takes precedence over "--version" wherever it appears, and a FILE beside them does
  // not turn the run into a page.
  const std::vector<const char*> help = {"--version", "book.xls", "--help"}, version = {"--version"};
  EXPECT_EQ(ParseCommandLine(help, line), "");
  EXPECT_EQ(line.Action, TCommandLine::TAction::Help);
  EXPECT_EQ(ParseCommandLine(version, line), "");
  EXPECT_EQ(line.Action, TCommandLine::TAction::Version);
}

// Passing sheet, first-page and hide-about as arguments must produce exactly the body of the CGI
// answer to the same query.
TEST(CommandLine, WritesTheCgiPageWithoutItsHeader) {
  const std::string file = test::FixturePath("xls/gnumeric_biff8.xls");
  const std::string cgi = test::RunCgi("filename=" + file + "&sheet=1&firstpage=1&hideabout=1");
  const test::ProgramRun run = RunProgram({file, "1", "--first-page", "--hide-about"}, {});
  EXPECT_EQ(run.status, kExitPage);
  EXPECT_EQ(run.err, "");
  // The header is pinned at offset 0 so that substr(27) drops exactly that header: 13 characters
  // for "Content-Type:", 1 space, 9 for "text/html" and 4 for the two CRLFs.
  ASSERT_EQ(cgi.rfind("Content-Type: text/html\r\n\r\n", 0), 0u);
  EXPECT_EQ(run.out, cgi.substr(27));
  // Sheets count from zero, so argument 1 shows the second sheet, which this fixture calls
  // "Zweite".
  EXPECT_NE(run.out.find("<h1 align=\"center\">Zweite</h1>"), std::string::npos);
}

TEST(CommandLine, ExitStatuses) {
  const std::string dir = std::string(GRIDLARK_SOURCE_DIR) + "/samples";
  // A relative name is taken from the working folder.
  test::ProgramRun run = RunProgram({"budget.wk1", "5"}, {}, dir);
  EXPECT_EQ(run.status, kExitPage);  // a sheet beyond the last is an empty page, no error
  // Index 5 is heading "Sheet6" followed by a table with no rows.
  EXPECT_NE(run.out.find("<h1 align=\"center\">Sheet6</h1>\r\n<table border=\"1\">\r\n</table>"), std::string::npos);

  run = RunProgram({"--hide-about", "missing.wk1"}, {}, dir);
  // A missing file still writes the HTML error page to standard output, but the status is
  // kExitLoadFailed rather than kExitPage.
  EXPECT_EQ(run.status, kExitLoadFailed);
  EXPECT_NE(run.out.find("<h1>File missing.wk1 does not exist.</h1>\r\n<hr>\r\n</body>\r\n</html>\r\n"),
            std::string::npos);
  // Confined, a file outside the root is answered as missing.
  run = RunProgram({"/etc/passwd"}, {"GRIDLARK_ROOT=" + dir});
  EXPECT_EQ(run.status, kExitLoadFailed);
  EXPECT_NE(run.out.find("<h1>File /etc/passwd does not exist.</h1>"), std::string::npos);
  // No working folder is passed here, yet the relative name is found, because it is taken from
  // GRIDLARK_ROOT.
  run = RunProgram({"budget.wk1"}, {"GRIDLARK_ROOT=" + dir});
  EXPECT_EQ(run.status, kExitPage);

  // A usage problem writes nothing to standard output; standard error names the first surplus
  // argument, 'c', and points to --help.
  run = RunProgram({"a.xls", "b", "c"}, {});
  EXPECT_EQ(run.status, kExitUsage);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "gridlark: too many arguments: 'c'\nTry 'gridlark --help' for more information.\n");

  run = RunProgram({"--help"}, {});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, HelpText());
  run = RunProgram({"--version"}, {});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "Gridlark 3.0\n");
}

TEST(CommandLine, AWebServerGetsTheCgiPageWhateverTheArguments) {
  // Some servers pass a query without "=" as arguments; GATEWAY_INTERFACE tells the request.
  const test::ProgramRun run =
      RunProgram({"--help", "x"}, {"GATEWAY_INTERFACE=CGI/1.1", "QUERY_STRING=filename=/no/such.xls"});
  // Status 0 even though the file is missing, and the output starts with the CGI header followed
  // directly by <html>.
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.rfind("Content-Type: text/html\r\n\r\n<html>", 0), 0u);
  EXPECT_NE(run.out.find("<h1>File /no/such.xls does not exist.</h1>"), std::string::npos);
  // Without arguments it is a CGI request too, with or without the variable.
  EXPECT_EQ(RunProgram({}, {"QUERY_STRING=filename=/no/such.xls"}).out, run.out);
}

}  // namespace
