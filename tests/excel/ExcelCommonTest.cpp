/*
 * Tests the shared Excel helpers without reading any file: date and percent detection by reference
 * and by format code, how AddFormat merges format texts and XFs, error texts, RK number decoding
 * and the password prompt loop. Each test works on a fresh TMSExcel. Load is called before
 * AddFormat so that the built-in formats are already there for the references to reach. The code
 * tests use only static members and need no reader.
 */
#include <gtest/gtest.h>

#include "excel/VoXLS.h"

namespace gridlark {
namespace {

TEST(ExcelCommon, DateAndPercentFormatsByReference) {
  TMSExcel x;
  x.Load();  // built-in formats
  // Calls with true register a format text under a number. Calls with false add an XF pointing at
  // a format number, numbered 0 to 5 in call order.
  x.AddFormat(false, {}, 14, 0, -1, 0);   // XF 0: m/d/yy
  x.AddFormat(false, {}, 0, 0, -1, 0);    // XF 1: General
  x.AddFormat(true, "\"mm\" 0", 164, 0, -1, 0);  // quoted: no date
  x.AddFormat(true, "0.0\"%\"", 165, 0, -1, 0);
  x.AddFormat(true, "[h]:mm:ss", 166, 0, -1, 0);
  x.AddFormat(false, {}, 164, 0, -1, 0);  // XF 2
  x.AddFormat(false, {}, 9, 0, -1, 0);    // XF 3: 0%
  x.AddFormat(false, {}, 165, 0, -1, 0);  // XF 4
  x.AddFormat(false, {}, 166, 0, -1, 0);  // XF 5
  // Redefining format 0 as "dd" must not make XF 1 a date.
  x.Formats[0] = "dd";                    // General stays no date even when redefined
  struct Case {
    int32_t ref;
    bool date, percent;
  } cases[] = {
      {0, true, false},   {1, false, false},  {2, false, false},   {3, false, true},  {4, false, false},
      {5, true, false},   {-1, false, false}, {14, true, false},  {10, false, true}, {49, false, false},
      {30, false, false}, {9999, false, false},
  };
  // References 0 to 5 go through the six XFs. References past them still get answers: 14 is a
  // date, 10 is a percent, and 49, 30 and 9999 are neither. A reference of -1 is neither.
  for (const Case& c : cases) {
    EXPECT_EQ(x.IsDateFormat(c.ref), c.date) << c.ref;
    EXPECT_EQ(x.IsPercentFormat(c.ref), c.percent) << c.ref;
  }
}

// Format codes and whether they show dates or times, as SheetJS's number
// format library (ssf, is_date) says, but for two codes where it follows no
// rule of the format: "*d0" fills with the letter d, and "e" alone is the
// exponent of a scientific format.
TEST(ExcelCommon, DateFormatCodes) {
  const struct {
    const char* code;
    bool date;
  } cases[] = {
      {"General", false},
      {"0", false},
      {"0.00", false},
      {"#,##0", false},
      {"#,##0.00", false},
      {"0%", false},
      {"0.00%", false},
      {"0.00E+00", false},
      {"##0.0E+0", false},
      {"# ?/?", false},
      {"# ?\?/?\?", false},
      {"m/d/yy", true},
      {"d-mmm-yy", true},
      {"d-mmm", true},
      {"mmm-yy", true},
      {"h:mm AM/PM", true},
      {"h:mm:ss AM/PM", true},
      {"h:mm", true},
      {"h:mm:ss", true},
      {"m/d/yy h:mm", true},
      {"mm:ss", true},
      {"[h]:mm:ss", true},
      {"mmss.0", true},
      {"@", false},
      {"yyyy\"年\"m\"月\"d\"日\"", true},
      {"D", true},
      {"H", true},
      {"S", true},
      {"A/P", true},
      {"[$-409]h:mm:ss AM/PM", true},
      {"[Red]0.00", false},
      {"[>=100]0;0.00", false},
      {"\"mm\" 0", false},
      {"0.0\"%\"", false},
      {"\\d0", false},
      {"_d0", false},
      {"*d0", false},
      {"[h]", true},
      {"[mm]", true},
      {"[ss]", true},
      {"[hh]:mm", true},
      {"[$€-407]#,##0.00", false},
      {"#,##0.00_);[Red](#,##0.00)", false},
      {"\"Total: \"0", false},
      {"yyyy-mm-dd", true},
      {"dd/mm/yyyy", true},
      {"General;General", false},
      {"e", false},
      {"0E+0", false},
      {"[Blue]General", false},
      {"am/pm", true},
      {"hh\"h\"", true},
      {"0 \"days\"", false},
      {"[$-F800]dddd\\,\\ mmmm\\ dd\\,\\ yyyy", true},
      {"#,##0 \"dd\"", false},
  };
  // IsDateFormatCode is static and needs no reader or loaded formats.
  for (const auto& c : cases) EXPECT_EQ(TCustomMSExcel::IsDateFormatCode(c.code), c.date) << c.code;
}

TEST(ExcelCommon, SameFormatTextMakesOneEntry) {
  TMSExcel x;
  x.Load();
  const size_t formats = x.Formats.size();
  // The same text a second time leaves one XF, now with font 2 and alignment 3, and adds only one
  // format.
  x.AddFormat(false, "0.000", 0, 1, -1, 0);
  x.AddFormat(false, "0.000", 0, 2, 3, 0);
  ASSERT_EQ(x.XFList.size(), 1u);
  EXPECT_EQ(x.Formats.size(), formats + 1);
  EXPECT_EQ(x.XFList[0].FontIndex, 2);
  EXPECT_EQ(x.XFList[0].HorzAlign, 3);
  // "0.00" already exists among the loaded formats, so the new XF reuses number 2 instead of
  // adding another.
  x.AddFormat(false, "0.00", 0, 0, -1, 0);  // an existing text, any case: no new number
  EXPECT_EQ(x.XFList[1].FormatIndex, 2);
}

TEST(ExcelCommon, ErrorTextsAndRKNumbers) {
  EXPECT_EQ(TCustomMSExcel::ErrorText(42), "#N/A");
  EXPECT_EQ(TCustomMSExcel::ErrorText(7), "#DIV/0!");
  EXPECT_EQ(TCustomMSExcel::ErrorText(99), "Unknown error code 99");
  struct {
    uint32_t rk;
    double value;
  } rks[] = {{0x3FF00000, 1.0}, {0x3FF00001, 0.01}, {0x00000006, 1}, {0xFFFFFFFE, -1}, {0x0000000F, 0.03},
             {0x80000002, -536870912.0}};
  // RK traces. Bit 1 means integer, bit 0 means divide by 100, and the value is the top 30 bits.
  // 0x00000006 >> 2 = 1. 0xFFFFFFFE >> 2, arithmetic, = -1. 0x0000000F gives 3 / 100 = 0.03.
  // 0x80000002 gives -536870912.
  for (const auto& c : rks) EXPECT_DOUBLE_EQ(TCustomMSExcel::DecodeRK(c.rk), c.value) << std::hex << c.rk;
}

TEST(ExcelCommon, PasswordIsAskedUntilTheHandlerGivesUp) {
  TMSExcel x;
  int asked = 0;
  x.Password = "first";
  x.OnPassword = [&](TCustomSpreadSheetFile*, std::string& password, bool& cont) {
    EXPECT_EQ(password, "first");
    // The handler sees the preset password on every call and sets cont to true on the first two
    // calls only. RequestPassword returns false once cont is false, after three calls.
    cont = ++asked < 3;
  };
  EXPECT_FALSE(x.RequestPassword());
  EXPECT_EQ(asked, 3);
}

}  // namespace
}  // namespace gridlark
