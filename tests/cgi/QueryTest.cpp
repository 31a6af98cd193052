/*
 * Checks how a CGI request is read from the environment. It covers how UrlDecode treats "+",
 * percent escapes and malformed escapes, and how ReadRequest maps QUERY_STRING keys onto TRequest
 * fields. Read builds a small environment with an unrelated PATH entry ahead of the query, so the
 * variable has to be found by name and not by position.
 */
#include <gtest/gtest.h>

#include "cgi/gridlark.h"

using namespace gridlark;

namespace {

TRequest Read(const std::string& query) {
  std::string entry = "QUERY_STRING=" + query;
  std::string other = "PATH=/usr/bin";
  // Like environ, the array must end with a null pointer for ReadRequest to know where it stops.
  char* env[] = {other.data(), entry.data(), nullptr};
  return ReadRequest(env);
}

}  // namespace

TEST(Query, UrlDecode) {
  EXPECT_EQ(UrlDecode("a+b%20c%2fd%2F"), "a b c/d/");
  EXPECT_EQ(UrlDecode("100%%25"), "100%25");  // "%%" is one "%"; the 25 stays
  EXPECT_EQ(UrlDecode("%e2%82%AC"), "\xE2\x82\xAC");
  // Every escape that is cut short or has a non-hex digit throws EConvertError instead of passing
  // the percent sign through.
  for (const char* bad : {"%", "a%4", "%zz", "%4g", "x%"}) EXPECT_THROW(UrlDecode(bad), EConvertError) << bad;
}

// Keys match in any case while the file name keeps its own case. Surrounding double or single
// quotes are removed. A decoded "&" ends the name. A non-numeric or empty sheet gives 0, "-3"
// stays -3 and "$A" gives 10. A malformed escape leaves the name empty instead of failing the
// whole request.
TEST(Query, KeysAndValues) {
  struct Case {
    const char* query;
    const char* file;
    int32_t sheet;
    bool firstPage, hideAbout;
  } cases[] = {
      {"filename=c%3A%5Cdata%5Cbook.xls&sheet=1", "c:\\data\\book.xls", 1, false, false},
      {"FileName=Book.XLSX", "Book.XLSX", 0, false, false},  // keys in any case, name kept
      {"filename=%22c:\\a.wk1%22", "c:\\a.wk1", 0, false, false},
      {"filename='a.wk1'", "a.wk1", 0, false, false},
      {"filename=a.wk1%26b=2", "a.wk1", 0, false, false},  // an escaped & cuts the name
      {"filename=a%20b.ods&SHEET=$A", "a b.ods", 10, false, false},
      {"sheet=abc&filename=x.xls", "x.xls", 0, false, false},
      {"sheet=&filename=x.xls", "x.xls", 0, false, false},
      {"sheet=-3&filename=x.xls", "x.xls", -3, false, false},
      {"filename=x.xls&firstpage=TRUE&HideAbout=1", "x.xls", 0, true, true},
      {"filename=x.xls&firstpage=0&hideabout=no", "x.xls", 0, false, false},
      {"filename=%zz.xls", "", 0, false, false},  // malformed escape: no file name
      {"filename=a.xls%2", "", 0, false, false},  // cut-short escape
      {"filename=\"", "", 0, false, false},
      {"nothing=here", "", 0, false, false},
  };
  for (const auto& c : cases) {
    const TRequest r = Read(c.query);
    EXPECT_EQ(r.FileName, c.file) << c.query;
    EXPECT_EQ(r.SheetIndex, c.sheet) << c.query;
    EXPECT_EQ(r.FirstPage, c.firstPage) << c.query;
    EXPECT_EQ(r.HideAbout, c.hideAbout) << c.query;
  }
  // An environment with no entries at all gives an empty file name.
  char* none[] = {nullptr};
  EXPECT_EQ(ReadRequest(none).FileName, "");
}

// format and merge become true for "1" or "true" in any case, while "0" and "yes" leave them
// false; the position of a key in the query makes no difference.
TEST(Query, FormatAndMergeKeys) {
  struct Case {
    const char* query;
    bool format, merge;
  } cases[] = {
      {"filename=x.xls&format=1", true, false},
      {"filename=x.xls&Format=TRUE&MERGE=1", true, true},
      {"merge=true&filename=x.xls", false, true},
      {"filename=x.xls&format=0&merge=yes", false, false},
      {"filename=x.xls", false, false},
  };
  for (const auto& c : cases) {
    const TRequest r = Read(c.query);
    EXPECT_EQ(r.Format, c.format) << c.query;
    EXPECT_EQ(r.Merge, c.merge) << c.query;
    EXPECT_EQ(r.FileName, "x.xls") << c.query;
  }
}
