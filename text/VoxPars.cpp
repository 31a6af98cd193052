/*
 * Reads a date and time out of text by laying the text over a picture of field letters (D, M, Y,
 * H, N, S, Z). It collects the characters under each letter and encodes the fields that pass their
 * range checks. It also replaces one or every occurrence of a pattern in a wide string.
 */
#include "text/VoxPars.h"

#include <string>

#include "platform/Locale.h"
#include "platform/NumberText.h"

namespace gridlark {

// Space, dot, slash and colon always count as separators, besides the two separators the caller
// gives.
bool IsSeparator(char Ch, char DateSeparator, char TimeSeparator) {
  return Ch == ' ' || Ch == '.' || Ch == '/' || Ch == ':' || Ch == DateSeparator || Ch == TimeSeparator;
}

namespace {

bool Contains(std::string_view s, std::string_view what) { return s.find(what) != std::string_view::npos; }

// 1 to 12 for a month name (English or the locale's, short or long, any
// case), 0 for none.
int MonthByName(std::string_view text) {
  static constexpr const char* kEnglish[12][2] = {
      {"JAN", "JANUARY"}, {"FEB", "FEBRUARY"}, {"MAR", "MARCH"},     {"APR", "APRIL"},
      {"MAY", "MAY"},     {"JUN", "JUNE"},     {"JUL", "JULY"},      {"AUG", "AUGUST"},
      {"SEP", "SEPTEMBER"}, {"OCT", "OCTOBER"}, {"NOV", "NOVEMBER"}, {"DEC", "DECEMBER"}};
  const std::string upper = UpperAscii(text);
  const TFormatSettings& fs = FormatSettings();
  for (size_t m = 0; m < 12; ++m) {
    if (upper == kEnglish[m][0] || upper == kEnglish[m][1] || upper == UpperAscii(fs.ShortMonthNames[m]) ||
        upper == UpperAscii(fs.LongMonthNames[m]))
      return int(m) + 1;
  }
  return 0;
}

}  // namespace

TDateTime ParseDateTimeText(std::string_view Text, std::string_view Picture, char DateSeparator,
                            char TimeSeparator) {
  TDateTime result = 0;
  std::string text(Text);
  std::string picture = UpperAscii(Picture);
  const auto sep = [&](char c) { return IsSeparator(c, DateSeparator, TimeSeparator); };

  // A time alone is read against the time part of a date-and-time picture.
  if (text.find(DateSeparator) == std::string::npos) {
    // A blank at position 0 leaves the picture whole; "DD/MM/YYYY HH:NN" becomes "HH:NN".
    const size_t blank = picture.find(' ');
    if (blank != std::string::npos && blank >= 1) picture.erase(0, blank + 1);
  }

  const TFormatSettings& fs = FormatSettings();
  const std::string upperText = UpperAscii(text);
  // With no locale PM string, only "PM" or "pm" match, not "Pm". AM matching is case-blind. When
  // both match, the PM branch below wins.
  const bool pm = fs.TimePMString.empty() ? (Contains(text, "PM") || Contains(text, "pm"))
                                          : Contains(upperText, UpperAscii(fs.TimePMString));
  const bool am = Contains(upperText, fs.TimeAMString.empty() ? std::string("AM") : UpperAscii(fs.TimeAMString));

  // Line the picture up with the text where a field was written shorter
  // than the picture allows, and the text with the picture the other way.
  for (size_t i = 0, n = text.size(); i < n; ++i)
    if (sep(text[i]) && i < picture.size() && !sep(picture[i])) picture.erase(i, 1);
  for (size_t i = 0, n = picture.size(); i < n; ++i)
    if (sep(picture[i]) && i < text.size() && !sep(text[i])) text.erase(i, 1);

  std::string day, month, year, hour, minute, second, msec;
  // Text characters under any other picture letter, such as the A of AMPM, are dropped.
  for (size_t i = 0; i < text.size() && i < picture.size(); ++i) {
    const char c = text[i];
    if (sep(c)) continue;
    switch (picture[i]) {
      case 'D': day += c; break;
      case 'M': month += c; break;
      case 'Y': year += c; break;
      case 'H': hour += c; break;
      case 'N': minute += c; break;
      case 'S': second += c; break;
      case 'Z': msec += c; break;
      default: break;
    }
  }

  if (!day.empty() && !month.empty() && !year.empty()) {
    const int d = StrToInt(day);
    // A month of one or two characters is read as a number. A longer one is read as a name, so
    // "Jan" and "JANUARY" both give 1.
    const int m = month.size() <= 2 ? StrToInt(month) : MonthByName(month);
    int y = StrToInt(year);
    if (d >= 1 && d <= 31 && m >= 1 && m <= 12) {
      // Two-digit years are placed by the century window. With window 50 in 2024, base is 1974, so
      // 30 becomes 1930, which is below 1974, and then 2030. With window 0, 30 becomes 2030 and no
      // century is added.
      if (y < 100) {
        const int window = fs.TwoDigitYearCenturyWindow;
        const int base = CurrentYear() - window;
        y += (base / 100) * 100;
        if (window > 0 && y < base) y += 100;
      }
      result = EncodeDate(y, m, d);
    }
  }

  if (!hour.empty() && !minute.empty()) {
    int h = StrToInt(hour);
    const int n = StrToInt(minute);
    const int s = second.empty() ? 0 : StrToInt(second);
    // A fraction field still holding the letter Z counts as 0 milliseconds.
    const int z = (msec.empty() || msec == "Z") ? 0 : StrToInt(msec);
    // For example, 1 PM becomes 13 and 12 PM stays 12, while 12 AM becomes 0.
    if (pm && h < 12) {
      h += 12;
      if (h > 23) h = 0;
    } else if (am && h == 12) {
      h = 0;
    }
    // An out-of-range time is left out, so the result is the date alone, or 0. Without a date the
    // result is the time fraction alone.
    if (h >= 0 && h <= 23 && n >= 0 && n <= 59 && s >= 0 && s <= 59 && z >= 0 && z <= 999)
      result += EncodeTime(h, n, s, z);
  }
  return result;
}

WideString WideStringReplace(WideStringView Source, WideStringView OldPattern, WideStringView NewPattern,
                             bool IgnoreCase, bool ReplaceAll) {
  WideString result;
  if (Source.empty()) return result;
  // Case-blind search runs on copies with the ASCII letters upper-cased;
  // every other character stays as it is, so positions match the source.
  WideString searchSource, searchPattern;
  if (IgnoreCase) {
    searchSource = UpperAscii(Source);
    searchPattern = UpperAscii(OldPattern);
  }
  const WideStringView hay = IgnoreCase ? WideStringView(searchSource) : Source;
  const WideStringView needle = IgnoreCase ? WideStringView(searchPattern) : OldPattern;
  size_t from = 0;
  while (from < hay.size()) {
    // An empty pattern matches nothing, so the source is returned unchanged.
    const size_t p = needle.empty() ? WideStringView::npos : hay.find(needle, from);
    if (p == WideStringView::npos) break;
    result.append(Source.substr(from, p - from));
    result.append(NewPattern);
    // The search resumes past the match, so matches never overlap. Replacing "aa" with "X" in
    // "aaa" gives "Xa".
    from = p + needle.size();
    if (!ReplaceAll) break;
  }
  // The unmatched tail, or the whole source when nothing matched, is copied as it stands.
  if (from < Source.size()) result.append(Source.substr(from));
  return result;
}

}  // namespace gridlark
