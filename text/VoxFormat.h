// Number formats of the Excel family (the format codes .xls, .xlsx and
// .xlsb share): the text a spreadsheet shows for a value under a format
// code, in the en-US locale ("." decimal point, "," thousands separator,
// English month and day names).
//
// A code holds up to four sections separated by ";" (positive, negative,
// zero, text), each with an optional condition ([>=100]), colours and
// locale blocks ([Red], [$€-407], [$-409]), literal text ("quoted",
// \escaped, or characters that stand for themselves), the text placeholder
// @, General, digit placeholders 0 # ?, the decimal point, thousands
// separators and scaling commas, percent, scientific notation (0.00E+00),
// fractions (# ?/?, # ??/16), padding _x (a space) and fill *x (nothing),
// and the date and time codes (d to dddd, m to mmmmm, yy and yyyy, h and
// hh, m and mm for minutes after h or before s, s and ss, fractional
// seconds, AM/PM and A/P, elapsed [h] [m] [s]).
//
// Dates are serial numbers: days since 1899-12-30, except that the 1900
// date system counts 1900-02-29 (serial 60), a day that never was, and
// starts at 1900-01-00 (serial 0), as Excel does; in the 1904 date system
// serial 0 is 1904-01-01.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/AnsiText.h"
#include "platform/Variant.h"

namespace gridlark {

class TNumberFormat {
 public:
  // General.
  TNumberFormat();
  explicit TNumberFormat(WideStringView Code);
  ~TNumberFormat();
  TNumberFormat(TNumberFormat&&) noexcept;
  TNumberFormat& operator=(TNumberFormat&&) noexcept;

  // The text of a number; Date1904 says that date serials count from
  // 1904-01-01.
  void FormatNumber(double Value, bool Date1904, WideString& Out) const;
  WideString FormatNumber(double Value, bool Date1904 = false) const;
  // The text of a text value: its text section applied, or the text itself.
  void FormatText(WideStringView Value, WideString& Out) const;
  WideString FormatText(WideStringView Value) const;

 private:
  struct Section;
  // The sections of the code; the text section, if any, is the last.
  std::vector<Section> sections_;
  int numberSections_ = 0;  // sections for numbers, before the text section
  bool textSection_ = false;
};

// The en-US code of a built-in format number (0 to 49), or an empty view
// for a number that has none.
WideStringView BuiltInFormatCode(int Number);

// The code that shows a value as the format byte of a Lotus 1-2-3 or
// Quattro Pro cell asks: bits 4 to 6 the kind (fixed, scientific,
// currency, percent, comma, special), bits 0 to 3 the decimal places or
// the special form (+/-, general, the date and time forms, text, hidden).
WideString LotusFormatCode(uint8_t Format);

// The text a cell value shows under a format: numbers and date-times (as
// serial numbers) through the format, texts through its text section,
// booleans as TRUE and FALSE. Empty and Null show nothing.
void FormatValue(const Variant& Value, const TNumberFormat& Format, bool Date1904, WideString& Out);

}  // namespace gridlark
