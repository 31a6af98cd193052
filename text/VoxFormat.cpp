#include "text/VoxFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/NumberText.h"

namespace gridlark {
namespace {

constexpr const char* kMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                         "July",    "August",   "September", "October", "November", "December"};
constexpr const char* kDayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// Placeholders a fraction's denominator may have: more would only search longer.
constexpr int kMaxDenominatorDigits = 7;

enum class Tok : uint8_t {
  Literal,   // Text
  Digit,     // Ch: '0', '#' or '?'
  Point,     // decimal point
  Comma,     // resolved after parsing: grouping, scaling or a literal
  Percent,
  Exponent,  // Text "E" or "e", Ch '+' or '-'
  Slash,     // a fraction bar, or a literal "/"
  FixedDen,  // a fraction's fixed denominator, in Value
  Text,      // @
  General,
  Year,      // Width 2 or 4
  Month,     // Width 1 to 5
  Day,       // Width 1 to 4
  Hour,      // Width 1 or 2
  Minute,    // Width 1 or 2
  Second,    // Width 1 or 2
  SubSecond, // Width digits
  AmPm,      // Text: the morning and afternoon texts, joined by '/'
  Elapsed,   // Ch 'h', 'm' or 's', Width
};

struct Token {
  Tok Kind;
  char16_t Ch = 0;
  uint8_t Width = 0;
  int32_t Value = 0;
  WideString Text;
};

bool IsDatePart(Tok t) {
  switch (t) {
    case Tok::Year: case Tok::Month: case Tok::Day: case Tok::Hour: case Tok::Minute: case Tok::Second:
    case Tok::SubSecond: case Tok::AmPm: case Tok::Elapsed: return true;
    default: return false;
  }
}

char16_t LowerChar(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

void AppendAscii(WideString& out, std::string_view s) { out.append(s.begin(), s.end()); }

// Digits of a non-negative integer, at least Width of them.
void AppendNumber(WideString& out, int64_t n, int width = 1) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, n < 0 ? -n : n);
  if (n < 0) out += u'-';
  for (int k = int(r.ptr - buf); k < width; ++k) out += u'0';
  out.append(buf, r.ptr);
}

// The 15 significant digits of a positive finite value and the decimal
// exponent of the first: Value = 0.D1D2...D15 * 10^(Exp10 + 1).
void SignificantDigits(double value, char (&digits)[16], int& exp10) {
  uint64_t n;
  SignificantDigits15(value, n, exp10);
  for (int k = 14; k >= 0; --k, n /= 10) digits[k] = char('0' + n % 10);
  digits[15] = 0;
}

// A non-negative value as decimal digits rounded half away from zero at
// Decimals places, after taking it to 15 significant digits as spreadsheets
// do: the integer digits (no leading zeros; empty for a value below 1) and
// exactly Decimals fraction digits.
struct DecimalText {
  std::string Int;
  std::string Frac;
  bool IsZero() const {
    return Int.find_first_not_of('0') == std::string::npos && Frac.find_first_not_of('0') == std::string::npos;
  }
};

// Rounds the digit string at Keep (digits before it stay): the digits kept
// and the new position of the decimal point.
std::string RoundDigits(const char* d, int count, int keep, int& point) {
  if (keep < 0) {
    point = 0;
    return {};
  }
  if (keep >= count) return std::string(d, size_t(count));
  std::string kept(d, size_t(keep));
  if (d[keep] >= '5') {
    int i = keep - 1;
    for (; i >= 0 && kept[size_t(i)] == '9'; --i) kept[size_t(i)] = '0';
    if (i >= 0) {
      ++kept[size_t(i)];
    } else {
      kept.insert(kept.begin(), '1');
      ++point;
    }
  }
  return kept;
}

DecimalText ToDecimal(double value, int decimals) {
  DecimalText out;
  out.Frac.assign(size_t(decimals), '0');
  if (!(value > 0)) return out;
  char d[16];
  int e;
  SignificantDigits(value, d, e);
  int point = e + 1;
  const std::string digits = RoundDigits(d, 15, point + decimals, point);
  for (int i = 0; i < point; ++i) out.Int += i < int(digits.size()) ? digits[size_t(i)] : '0';
  const size_t nz = out.Int.find_first_not_of('0');
  out.Int.erase(0, nz == std::string::npos ? out.Int.size() : nz);
  for (int i = 0; i < decimals; ++i) {
    const int at = point + i;
    out.Frac[size_t(i)] = at >= 0 && at < int(digits.size()) ? digits[size_t(at)] : '0';
  }
  return out;
}

// General: at most 15 significant digits; whole numbers below 2^53 and
// fractions down to 1E-9 in plain digits when they are short enough,
// everything else in scientific notation (1.5E+016, 1E-10).
void AppendGeneral(WideString& out, double value) {
  if (value == 0 || !std::isfinite(value)) {
    if (std::isfinite(value)) out += u'0';
    else AppendAscii(out, "#NUM!");
    return;
  }
  if (value < 0) out += u'-';
  const double a = std::fabs(value);
  char d[16];
  int e;
  SignificantDigits(a, d, e);
  int n = 15;
  while (n > 1 && d[n - 1] == '0') --n;
  bool plain;
  if (a >= 1) plain = a < 9007199254740992.0;
  else plain = e >= -4 || (e >= -9 && n - e <= 17);
  if (plain) {
    if (e >= 0) {
      for (int i = 0; i <= e; ++i) out += char16_t(i < n ? d[i] : '0');
      if (n > e + 1) {
        out += u'.';
        for (int i = e + 1; i < n; ++i) out += char16_t(d[i]);
      }
    } else {
      out += u"0.";
      for (int i = 1; i < -e; ++i) out += u'0';
      for (int i = 0; i < n; ++i) out += char16_t(d[i]);
    }
    return;
  }
  out += char16_t(d[0]);
  if (n > 1) {
    out += u'.';
    for (int i = 1; i < n; ++i) out += char16_t(d[i]);
  }
  out += e < 0 ? u"E-" : u"E+";
  AppendNumber(out, e < 0 ? -e : e, e < 0 ? 2 : 3);
}

// ---------------------------------------------------------------------------
// Calendar

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = int(doy - (153 * mp + 2) / 5 + 1);
  m = int(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2);
}

const int64_t kEpoch1900 = DaysFromCivil(1899, 12, 30);

struct DateParts {
  int64_t Year = 1900;
  int Month = 1, Day = 0, Weekday = 0;  // Weekday 0 is Sunday
};

// The date of a whole serial of the 1900 system, with the day Excel counts
// between 1900-02-28 and 1900-03-01 and its January 0.
DateParts DateOfSerial(int64_t serial, bool quirks) {
  DateParts p;
  p.Weekday = int(((serial + 6) % 7 + 7) % 7);
  if (quirks && serial >= 0 && serial <= 60) {
    p.Year = 1900;
    if (serial == 60) {
      p.Month = 2;
      p.Day = 29;
    } else if (serial <= 31) {
      p.Month = 1;
      p.Day = int(serial);
    } else {
      p.Month = 2;
      p.Day = int(serial - 31);
    }
    return p;
  }
  CivilFromDays(kEpoch1900 + serial, p.Year, p.Month, p.Day);
  return p;
}

// Rounded half away from zero at Decimals places.
double RoundAt(double v, int decimals) {
  const double f = std::pow(10.0, decimals);
  const double r = std::floor(std::fabs(v) * f + 0.5) / f;
  return v < 0 ? -r : r;
}

// The whole number below a value, taking a value a hair below a whole
// number (within its 15 significant digits) as that number, so that
// 2.9999999999999996 counts as 3 where whole days are taken.
double ApproxFloor(double v) {
  const double f = std::floor(v);
  const double next = f + 1;
  return next - v <= std::fabs(v) * 5e-15 ? next : f;
}

// The time of day of a value in hours, minutes, whole seconds and the
// fraction of the second taken to Decimals places. Values a hair below a
// whole second count as that second; otherwise seconds are cut, not
// rounded, so 23:59:59.99 stays in its day.
struct Clock {
  int Hour = 0, Minute = 0, Second = 0;
  double Fraction = 0;
};

Clock ClockOf(double days, int decimals) {
  Clock c;
  const double time = days - ApproxFloor(days);
  if (time <= 0 || time >= 1) return c;
  int places = 9;
  const double a = std::fabs(days);
  if (a >= 1) places = std::clamp(10 - int(std::ceil(std::log10(a))), 2, 9);
  double seconds = RoundAt(time * 86400.0, places);
  if (seconds >= 86400.0) seconds = 86400.0 - 1e-9;
  c.Hour = int(seconds / 3600);
  seconds -= c.Hour * 3600.0;
  c.Minute = int(seconds / 60);
  seconds -= c.Minute * 60.0;
  c.Second = int(seconds);
  seconds -= c.Second;
  if (decimals > 0) {
    c.Fraction = RoundAt(seconds, decimals);
    if (c.Fraction >= 1.0) c.Fraction = std::trunc(seconds * std::pow(10.0, decimals)) / std::pow(10.0, decimals);
  } else {
    c.Fraction = seconds;
  }
  return c;
}

// A point and the digits of a fraction of a second, Width of them.
void AppendFraction(WideString& out, double fraction, int width) {
  out += u'.';
  const int64_t scaled = int64_t(std::floor(fraction * std::pow(10.0, width) + 0.5));
  AppendNumber(out, std::min<int64_t>(scaled, int64_t(std::pow(10.0, width)) - 1), width);
}

// ---------------------------------------------------------------------------
// Fractions

// The fraction nearest to Value (0 <= Value, Value * MaxDen below 1E15)
// whose denominator is at most MaxDen.
void BestFraction(double value, int64_t maxDen, int64_t& num, int64_t& den) {
  // Continued fractions, then the best semiconvergent below the bound.
  int64_t p0 = 0, q0 = 1, p1 = 1, q1 = 0;
  double x = value;
  for (int i = 0; i < 64; ++i) {
    const double a = std::floor(x);
    if (a > 1e15) break;
    const int64_t ai = int64_t(a);
    // The next denominator, q0 + ai * q1, would pass the bound (tested so
    // that nothing overflows).
    if (q1 > 0 && ai > (maxDen - q0) / q1) {
      const int64_t k = q1 > 0 ? (maxDen - q0) / q1 : 0;
      const int64_t ps = p0 + k * p1, qs = q0 + k * q1;
      // The semiconvergent or the last convergent, whichever is nearer.
      if (qs > 0 && q1 > 0 &&
          std::fabs(value - double(ps) / double(qs)) < std::fabs(value - double(p1) / double(q1))) {
        p1 = ps;
        q1 = qs;
      }
      break;
    }
    const int64_t p2 = p0 + ai * p1, q2 = q0 + ai * q1;
    p0 = p1;
    q0 = q1;
    p1 = p2;
    q1 = q2;
    const double rest = x - a;
    if (rest < 1e-12) break;
    x = 1 / rest;
  }
  if (q1 <= 0) {
    num = int64_t(std::floor(value + 0.5));
    den = 1;
    return;
  }
  num = p1;
  den = q1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Sections

struct TNumberFormat::Section {
  std::vector<Token> Tokens;
  bool HasCondition = false;
  uint8_t Op = 0;  // 0 <, 1 >, 2 =, 3 <=, 4 >=, 5 <>
  double Limit = 0;
  bool IsDate = false;
  bool HasText = false;
  bool HasTime = false;      // hours, minutes, seconds or AM/PM
  bool HasDate = false;      // years, months or days
  bool HasElapsed = false;
  bool HasAmPm = false;
  int SubSeconds = 0;
  // Numbers.
  bool Grouping = false;
  int Scale = 0;    // scaling commas
  int Percent = 0;
  int IntDigits = 0, DecDigits = 0, ExpDigits = 0;
  int PointAt = -1;     // the decimal point's token
  int ExponentAt = -1;  // the exponent's token
  int SlashAt = -1;     // the fraction bar's token
  int NumStart = -1, NumEnd = -1;  // the numerator's placeholders [start, end)
  int DenStart = -1, DenEnd = -1;  // the denominator's placeholders, or the fixed one
  bool FixedDenominator = false;
  // The system form a [$-F800] or [$-F400] block asks for, or empty.
  WideStringView System;

  bool Matches(double v) const {
    switch (Op) {
      case 0: return v < Limit;
      case 1: return v > Limit;
      case 2: return v == Limit;
      case 3: return v <= Limit;
      case 4: return v >= Limit;
      default: return v != Limit;
    }
  }

  // Reads one section from I; true when a ";" ended it.
  bool Parse(WideStringView code, size_t& i);
  void Resolve();
  void FormatNumber(double v, bool minus, bool date1904, WideString& out) const;
  void FormatDate(double v, bool minus, bool date1904, WideString& out) const;
  void FormatPlain(double v, bool minus, WideString& out) const;
  void FormatFraction(double v, bool minus, WideString& out) const;
  void FormatText(WideStringView text, WideString& out) const;

  void AddLiteral(WideStringView text) {
    if (text.empty()) return;
    if (!Tokens.empty() && Tokens.back().Kind == Tok::Literal) Tokens.back().Text += text;
    else Tokens.push_back({Tok::Literal, 0, 0, 0, WideString(text)});
  }
  void Add(Tok kind, char16_t ch = 0, int width = 0) { Tokens.push_back({kind, ch, uint8_t(width), 0, {}}); }
};

bool TNumberFormat::Section::Parse(WideStringView code, size_t& i) {
  const size_t n = code.size();
  const auto at = [&](size_t k) { return k < n ? code[k] : char16_t(0); };
  while (i < n) {
    const char16_t c = code[i];
    if (c == u';') {
      ++i;
      return true;
    }
    switch (c) {
      case u'"': {
        const size_t close = code.find(u'"', i + 1);
        const size_t end = close == WideStringView::npos ? n : close;
        AddLiteral(code.substr(i + 1, end - i - 1));
        i = end + 1;
        continue;
      }
      case u'\\':
        if (i + 1 < n) AddLiteral(code.substr(i + 1, 1));
        i += 2;
        continue;
      case u'_':
        AddLiteral(u" ");
        i += 2;
        continue;
      case u'*':
        i += 2;
        continue;
      case u'[': {
        const size_t close = code.find(u']', i + 1);
        if (close == WideStringView::npos) break;  // a literal "["
        const WideStringView block = code.substr(i + 1, close - i - 1);
        i = close + 1;
        if (!block.empty() && block[0] == u'$') {
          const size_t dash = block.find(u'-');
          AddLiteral(block.substr(1, dash == WideStringView::npos ? WideStringView::npos : dash - 1));
          // The system's long date and time forms stand for the codes
          // that follow them.
          const WideStringView locale = dash == WideStringView::npos ? WideStringView() : block.substr(dash + 1);
          if (SameTextAscii(locale, u"F800")) System = u"dddd, mmmm d, yyyy";
          else if (SameTextAscii(locale, u"F400")) System = u"h:mm:ss AM/PM";
          continue;
        }
        if (!block.empty() && (block[0] == u'<' || block[0] == u'>' || block[0] == u'=')) {
          size_t k = 1;
          if (block[0] == u'<' && block.size() > 1 && block[1] == u'=') Op = 3, k = 2;
          else if (block[0] == u'<' && block.size() > 1 && block[1] == u'>') Op = 5, k = 2;
          else if (block[0] == u'>' && block.size() > 1 && block[1] == u'=') Op = 4, k = 2;
          else Op = block[0] == u'<' ? 0 : block[0] == u'>' ? 1 : 2;
          const std::string number = WideToAnsi(block.substr(k));
          double limit = 0;
          const char* b = number.data();
          while (*b == ' ') ++b;
          const auto r = std::from_chars(b, number.data() + number.size(), limit);
          if (r.ec == std::errc()) {
            HasCondition = true;
            Limit = limit;
          }
          continue;
        }
        if (!block.empty()) {
          const char16_t u = LowerChar(block[0]);
          bool same = u == u'h' || u == u'm' || u == u's';
          for (const char16_t b : block) same = same && LowerChar(b) == u;
          if (same) {
            Add(Tok::Elapsed, u, int(std::min<size_t>(block.size(), 9)));
            continue;
          }
        }
        continue;  // colours, calendars, number systems: nothing shown
      }
      case u'@': Add(Tok::Text); ++i; continue;
      case u'0':
      case u'#':
      case u'?': Add(Tok::Digit, c); ++i; continue;
      case u'.': {
        // Fractional seconds: a point and zeros right after seconds.
        const Tok prev = Tokens.empty() ? Tok::Literal : Tokens.back().Kind;
        if ((prev == Tok::Second || (prev == Tok::Elapsed && Tokens.back().Ch == u's')) && at(i + 1) == u'0') {
          int width = 0;
          for (++i; at(i) == u'0'; ++i) ++width;
          Add(Tok::SubSecond, 0, std::min(width, 9));
          continue;
        }
        Add(Tok::Point);
        ++i;
        continue;
      }
      case u',': Add(Tok::Comma); ++i; continue;
      case u'%': Add(Tok::Percent); ++i; continue;
      case u'/':
        Add(Tok::Slash);
        ++i;
        // A fixed denominator: digits that start with 1 to 9.
        if (at(i) >= u'1' && at(i) <= u'9') {
          int64_t den = 0;
          for (; at(i) >= u'0' && at(i) <= u'9'; ++i) den = std::min<int64_t>(den * 10 + (at(i) - u'0'), 100000000);
          Tokens.push_back({Tok::FixedDen, 0, 0, int32_t(den), {}});
        }
        continue;
      case u'E':
      case u'e':
        if (at(i + 1) == u'+' || at(i + 1) == u'-') {
          Tokens.push_back({Tok::Exponent, at(i + 1), 0, 0, WideString(1, c)});
          i += 2;
          continue;
        }
        break;
      case u'G':
      case u'g':
        if (n - i >= 7 && SameTextAscii(code.substr(i, 7), u"General")) {
          Add(Tok::General);
          i += 7;
          continue;
        }
        break;
      case u'A':
      case u'a':
        if (n - i >= 5 && SameTextAscii(code.substr(i, 5), u"AM/PM")) {
          WideString text{code[i], code[i + 1], u'/', code[i + 3], code[i + 4]};
          Tokens.push_back({Tok::AmPm, 0, 0, 0, text});
          i += 5;
          continue;
        }
        if (n - i >= 3 && LowerChar(at(i + 1)) == u'/' && LowerChar(at(i + 2)) == u'p') {
          Tokens.push_back({Tok::AmPm, 0, 0, 0, WideString{code[i], u'/', code[i + 2]}});
          i += 3;
          continue;
        }
        break;
      default: break;
    }
    const char16_t lower = LowerChar(c);
    if (lower == u'y' || lower == u'm' || lower == u'd' || lower == u'h' || lower == u's') {
      size_t run = 0;
      while (i + run < n && LowerChar(code[i + run]) == lower) ++run;
      i += run;
      // Years are two or four digits; longer runs of the other codes are
      // read as the longest code followed by the rest.
      if (lower == u'y') {
        Add(Tok::Year, 0, run <= 2 ? 2 : 4);
        continue;
      }
      const Tok kind = lower == u'm' ? Tok::Month : lower == u'd' ? Tok::Day : lower == u'h' ? Tok::Hour : Tok::Second;
      const size_t longest = lower == u'm' ? 5 : lower == u'd' ? 4 : 2;
      for (run = std::min<size_t>(run, 64); run > 0; run -= std::min(run, longest))
        Add(kind, 0, int(std::min(run, longest)));
      continue;
    }
    AddLiteral(code.substr(i, 1));
    ++i;
  }
  return false;
}

void TNumberFormat::Section::Resolve() {
  // Months next to hours or seconds are minutes.
  for (size_t k = 0; k < Tokens.size(); ++k) {
    Token& t = Tokens[k];
    if (t.Kind != Tok::Month || t.Width > 2) continue;
    bool minute = false;
    for (size_t p = k; p-- > 0;) {
      const Tok q = Tokens[p].Kind;
      if (!IsDatePart(q)) continue;
      minute = q == Tok::Hour || (q == Tok::Elapsed && Tokens[p].Ch == u'h');
      break;
    }
    for (size_t p = k + 1; !minute && p < Tokens.size(); ++p) {
      const Tok q = Tokens[p].Kind;
      if (!IsDatePart(q)) continue;
      minute = q == Tok::Second || (q == Tok::Elapsed && Tokens[p].Ch == u's');
      break;
    }
    if (minute) t.Kind = Tok::Minute;
  }
  for (const Token& t : Tokens) {
    switch (t.Kind) {
      case Tok::Year: case Tok::Month: case Tok::Day: HasDate = true; break;
      case Tok::Hour: case Tok::Minute: case Tok::Second: HasTime = true; break;
      case Tok::AmPm: HasTime = HasAmPm = true; break;
      case Tok::SubSecond: HasTime = true; SubSeconds = std::max<int>(SubSeconds, t.Width); break;
      case Tok::Elapsed: HasTime = HasElapsed = true; break;
      case Tok::Text: HasText = true; break;
      default: break;
    }
  }
  IsDate = HasDate || HasTime;
  if (IsDate) {
    // Number codes in a date stand for themselves.
    std::vector<Token> kept;
    for (Token& t : Tokens) {
      WideString text;
      switch (t.Kind) {
        case Tok::Digit: text = WideString(1, t.Ch); break;
        case Tok::Point: text = u"."; break;
        case Tok::Comma: text = u","; break;
        case Tok::Percent: text = u"%"; break;
        case Tok::Slash: text = u"/"; break;
        case Tok::FixedDen: text = AnsiToWide(std::to_string(t.Value)); break;
        case Tok::Exponent: text = t.Text + t.Ch; break;
        case Tok::General: text = u"General"; break;
        default: kept.push_back(std::move(t)); continue;
      }
      if (!kept.empty() && kept.back().Kind == Tok::Literal) kept.back().Text += text;
      else kept.push_back({Tok::Literal, 0, 0, 0, text});
    }
    Tokens = std::move(kept);
    return;
  }
  // Commas: between placeholders they group thousands; after the last
  // placeholder of the number each one divides by 1000; elsewhere they are
  // text.
  std::vector<Token> kept;
  for (size_t k = 0; k < Tokens.size(); ++k) {
    if (Tokens[k].Kind != Tok::Comma) {
      kept.push_back(std::move(Tokens[k]));
      continue;
    }
    size_t end = k;
    while (end < Tokens.size() && Tokens[end].Kind == Tok::Comma) ++end;
    const bool afterDigit = !kept.empty() && kept.back().Kind == Tok::Digit;
    const bool beforeDigit = end < Tokens.size() && Tokens[end].Kind == Tok::Digit;
    bool pointSeen = false;
    for (const Token& t : kept) pointSeen |= t.Kind == Tok::Point;
    if (afterDigit && beforeDigit && !pointSeen) {
      Grouping = true;
    } else if (afterDigit) {
      Scale += int(end - k);
    } else {
      for (size_t c = k; c < end; ++c) {
        if (!kept.empty() && kept.back().Kind == Tok::Literal) kept.back().Text += u',';
        else kept.push_back({Tok::Literal, 0, 0, 0, u","});
      }
    }
    k = end - 1;
  }
  Tokens = std::move(kept);
  // A fraction: placeholders on both sides of a slash.
  for (size_t k = 0; k < Tokens.size(); ++k) {
    if (Tokens[k].Kind != Tok::Slash) continue;
    const bool before = k > 0 && Tokens[k - 1].Kind == Tok::Digit;
    const bool after = k + 1 < Tokens.size() && (Tokens[k + 1].Kind == Tok::Digit || Tokens[k + 1].Kind == Tok::FixedDen);
    if (before && after && SlashAt < 0) {
      SlashAt = int(k);
      NumEnd = int(k);
      NumStart = int(k);
      while (NumStart > 0 && Tokens[size_t(NumStart) - 1].Kind == Tok::Digit) --NumStart;
      DenStart = int(k) + 1;
      if (Tokens[k + 1].Kind == Tok::FixedDen) {
        FixedDenominator = true;
        DenEnd = DenStart + 1;
      } else {
        DenEnd = DenStart;
        while (DenEnd < int(Tokens.size()) && Tokens[size_t(DenEnd)].Kind == Tok::Digit) ++DenEnd;
      }
    } else {
      Tokens[k] = {Tok::Literal, 0, 0, 0, u"/"};
      if (k + 1 < Tokens.size() && Tokens[k + 1].Kind == Tok::FixedDen)
        Tokens[k + 1] = {Tok::Literal, 0, 0, 0, AnsiToWide(std::to_string(Tokens[k + 1].Value))};
    }
  }
  for (size_t k = 0; k < Tokens.size(); ++k) {
    const Token& t = Tokens[k];
    if (t.Kind == Tok::Percent) ++Percent;
    if (SlashAt >= 0) continue;
    if (t.Kind == Tok::Point && PointAt < 0 && ExponentAt < 0) PointAt = int(k);
    else if (t.Kind == Tok::Point) Tokens[k] = {Tok::Literal, 0, 0, 0, u"."};
    else if (t.Kind == Tok::Exponent && ExponentAt < 0) ExponentAt = int(k);
    else if (t.Kind == Tok::Exponent) Tokens[k] = {Tok::Literal, 0, 0, 0, t.Text + t.Ch};
    else if (t.Kind == Tok::Digit) {
      if (ExponentAt >= 0) ++ExpDigits;
      else if (PointAt >= 0) ++DecDigits;
      else ++IntDigits;
    }
  }
}

void TNumberFormat::Section::FormatText(WideStringView text, WideString& out) const {
  for (const Token& t : Tokens) {
    switch (t.Kind) {
      case Tok::Literal: out += t.Text; break;
      case Tok::Text: out += text; break;
      case Tok::Digit: out += t.Ch; break;
      case Tok::Point: out += u'.'; break;
      case Tok::Percent: out += u'%'; break;
      case Tok::Slash: out += u'/'; break;
      case Tok::FixedDen: AppendNumber(out, t.Value); break;
      case Tok::Exponent: out += t.Text; out += t.Ch; break;
      default: break;
    }
  }
}

void TNumberFormat::Section::FormatNumber(double v, bool minus, bool date1904, WideString& out) const {
  if (IsDate) {
    FormatDate(v, minus, date1904, out);
    return;
  }
  if (SlashAt >= 0) {
    FormatFraction(v, minus, out);
    return;
  }
  FormatPlain(v, minus, out);
}

// Places integer digits into the placeholders Slots (token indexes, left to
// right): each takes one digit from the right, the first takes all that are
// left; placeholders without a digit show "0", a space or nothing. With
// Grouping, a comma follows every third digit from the right.
static void PlaceInteger(const std::vector<Token>& tokens, const std::vector<int>& slots, std::string_view digits,
                         bool grouping, std::vector<WideString>& pieces) {
  int pos = 0;  // digits placed so far, from the right
  size_t left = digits.size();
  for (size_t k = slots.size(); k-- > 0;) {
    WideString piece;  // built right to left
    const char16_t ch = tokens[size_t(slots[k])].Ch;
    const auto put = [&](char16_t d) {
      if (grouping && pos > 0 && pos % 3 == 0) piece += u',';
      piece += d;
      ++pos;
    };
    if (k > 0) {
      if (left > 0) put(char16_t(digits[--left]));
      else if (ch == u'0') put(u'0');
      else if (ch == u'?') piece += u' ';
    } else if (left > 0) {
      while (left > 0) put(char16_t(digits[--left]));
    } else if (ch == u'0') {
      put(u'0');
    } else if (ch == u'?') {
      piece += u' ';
    }
    std::reverse(piece.begin(), piece.end());
    pieces[size_t(slots[k])] = std::move(piece);
  }
}

void TNumberFormat::Section::FormatPlain(double v, bool minus, WideString& out) const {
  double x = std::fabs(v);
  for (int p = 0; p < Percent; ++p) x *= 100;
  for (int s = 0; s < Scale; ++s) x /= 1000;
  if (!std::isfinite(x)) {
    AppendGeneral(out, x);  // scaled beyond any number
    return;
  }
  std::vector<WideString> pieces(Tokens.size());
  std::vector<int> intSlots, decSlots, expSlots;
  for (size_t k = 0; k < Tokens.size(); ++k) {
    if (Tokens[k].Kind != Tok::Digit) continue;
    if (ExponentAt >= 0 && int(k) > ExponentAt) expSlots.push_back(int(k));
    else if (PointAt >= 0 && int(k) > PointAt) decSlots.push_back(int(k));
    else intSlots.push_back(int(k));
  }
  DecimalText num;
  int exponent = 0;
  bool hasGeneral = false;
  for (const Token& t : Tokens) hasGeneral |= t.Kind == Tok::General;
  if (ExponentAt >= 0) {
    // Scientific: the mantissa has as many integer digits as the exponent's
    // step, which is the number of integer placeholders when there are
    // several (engineering notation) and 1 otherwise.
    const int step = std::max(IntDigits, 1);
    num.Frac.assign(size_t(DecDigits), '0');
    if (x > 0) {
      char d[16];
      int e;
      SignificantDigits(x, d, e);
      exponent = int(std::floor(double(e) / step)) * step;
      int point = e - exponent + 1;
      const std::string digits = RoundDigits(d, 15, point + DecDigits, point);
      if (point > step) {
        exponent += step;
        point -= step;
      }
      for (int i = 0; i < point; ++i) num.Int += i < int(digits.size()) ? digits[size_t(i)] : '0';
      for (int i = 0; i < DecDigits; ++i) {
        const int at = point + i;
        num.Frac[size_t(i)] = at < int(digits.size()) ? digits[size_t(at)] : '0';
      }
      const size_t nz = num.Int.find_first_not_of('0');
      num.Int.erase(0, nz == std::string::npos ? num.Int.size() : nz);
    }
  } else {
    num = ToDecimal(x, DecDigits);
  }
  const bool zero = hasGeneral ? x == 0 : num.IsZero();
  PlaceInteger(Tokens, intSlots, num.Int, Grouping, pieces);
  // Decimals: trailing zeros under # vanish and under ? become spaces.
  bool shown = false;
  for (size_t k = 0; k < decSlots.size(); ++k) pieces[size_t(decSlots[k])] = WideString(1, char16_t(num.Frac[k]));
  for (size_t k = decSlots.size(); k-- > 0;) {
    const char16_t ch = Tokens[size_t(decSlots[k])].Ch;
    if (ch == u'0' || num.Frac[k] != '0') break;
    pieces[size_t(decSlots[k])] = ch == u'?' ? u" " : u"";
  }
  for (const int s : decSlots) shown |= !pieces[size_t(s)].empty();
  if (!expSlots.empty()) {
    int zeros = 0;
    for (const int s : expSlots) zeros += Tokens[size_t(s)].Ch == u'0';
    WideString e;
    AppendNumber(e, std::abs(exponent), std::max(zeros, 1));
    pieces[size_t(expSlots[0])] = e;
  }
  if (minus && !zero) out += u'-';
  for (size_t k = 0; k < Tokens.size(); ++k) {
    const Token& t = Tokens[k];
    switch (t.Kind) {
      case Tok::Literal: out += t.Text; break;
      case Tok::Digit: out += pieces[k]; break;
      case Tok::Point:
        // Integer digits of a code without integer placeholders go before it.
        if (intSlots.empty()) AppendAscii(out, num.Int);
        // The point goes with the decimals when none is shown.
        if (shown || decSlots.empty()) out += u'.';
        break;
      case Tok::Percent: out += u'%'; break;
      case Tok::Exponent:
        out += t.Text;
        if (exponent < 0) out += u'-';
        else if (t.Ch == u'+') out += u'+';
        break;
      case Tok::General: AppendGeneral(out, x); break;
      case Tok::Slash: out += u'/'; break;
      case Tok::FixedDen: AppendNumber(out, t.Value); break;
      default: break;
    }
  }
}

void TNumberFormat::Section::FormatFraction(double v, bool minus, WideString& out) const {
  const double x = std::fabs(v);
  std::vector<int> intSlots;
  for (int k = 0; k < NumStart; ++k)
    if (Tokens[size_t(k)].Kind == Tok::Digit) intSlots.push_back(k);
  const bool hasInt = !intSlots.empty();
  double whole = hasInt ? std::floor(x) : 0;
  const double rest = x - whole;
  int64_t num = 0, den = 1;
  // Numerators beyond this are written from the rounded value, over 1 or
  // the fixed denominator: no fraction of such a number could be nearer.
  constexpr double kLargest = 1e15;
  std::string bigNumerator;
  if (FixedDenominator) {
    den = std::max<int64_t>(Tokens[size_t(DenStart)].Value, 1);
    const double scaled = std::floor(rest * double(den) + 0.5);
    if (scaled < kLargest) num = int64_t(scaled);
    else bigNumerator = ToDecimal(scaled, 0).Int;
  } else {
    const int places = std::min(DenEnd - DenStart, kMaxDenominatorDigits);
    int64_t maxDen = 1;
    for (int k = 0; k < places; ++k) maxDen *= 10;
    if (rest * double(maxDen) < kLargest) BestFraction(rest, maxDen - 1, num, den);
    else bigNumerator = ToDecimal(rest, 0).Int;
  }
  if (hasInt && num >= den && bigNumerator.empty()) {
    whole += 1;
    num = 0;
  }
  const bool blank = hasInt && num == 0 && bigNumerator.empty();  // the fraction shows as spaces
  const bool zero = whole == 0 && num == 0 && bigNumerator.empty();
  std::vector<WideString> pieces(Tokens.size());
  DecimalText w = ToDecimal(whole, 0);
  // With # as its only placeholder a zero whole part shows nothing, unless
  // the fraction is blank too.
  const std::string intDigits = hasInt && w.Int.empty() && zero ? std::string(1, '0') : w.Int;
  PlaceInteger(Tokens, intSlots, intDigits, false, pieces);
  // Numerator: right-aligned in its placeholders; denominator: left-aligned.
  const std::string numText = bigNumerator.empty() ? std::to_string(num) : bigNumerator;
  const std::string denText = std::to_string(den);
  std::vector<int> numSlots, denSlots;
  for (int k = NumStart; k < NumEnd; ++k) numSlots.push_back(k);
  if (!FixedDenominator)
    for (int k = DenStart; k < DenEnd; ++k) denSlots.push_back(k);
  if (blank) {
    for (const int k : numSlots) pieces[size_t(k)] = u" ";
    for (const int k : denSlots) pieces[size_t(k)] = u" ";
  } else {
    PlaceInteger(Tokens, numSlots, numText, false, pieces);
    size_t used = 0;
    for (size_t k = 0; k < denSlots.size(); ++k) {
      const char16_t ch = Tokens[size_t(denSlots[k])].Ch;
      WideString piece;
      if (used < denText.size()) {
        if (k + 1 == denSlots.size())
          for (; used < denText.size(); ++used) piece += char16_t(denText[used]);
        else
          piece += char16_t(denText[used++]);
      } else if (ch == u'?') {
        piece += u' ';
      } else if (ch == u'0') {
        piece += u'0';
      }
      pieces[size_t(denSlots[k])] = piece;
    }
    if (denSlots.empty() && !FixedDenominator) AppendAscii(pieces[size_t(DenStart)], denText);
  }
  if (minus && !zero) out += u'-';
  for (size_t k = 0; k < Tokens.size(); ++k) {
    const Token& t = Tokens[k];
    switch (t.Kind) {
      case Tok::Literal: out += t.Text; break;
      case Tok::Digit: out += pieces[k]; break;
      case Tok::Slash: out += int(k) == SlashAt && blank ? u' ' : u'/'; break;
      case Tok::FixedDen:
        if (!blank) AppendNumber(out, t.Value);
        break;
      case Tok::Point: out += u'.'; break;
      case Tok::Percent: out += u'%'; break;
      default: break;
    }
  }
}

void TNumberFormat::Section::FormatDate(double v, bool minus, bool date1904, WideString& out) const {
  if (!std::isfinite(v) || std::fabs(v) > 1e11) {
    AppendGeneral(out, v);
    return;
  }
  double days = v;
  // Elapsed time: rounded to the shown fraction of a second.
  int64_t totalSeconds = 0;
  double elapsedFraction = 0;
  bool negative = false;
  if (HasElapsed) {
    const double t = RoundAt(std::fabs(v) * 86400.0, SubSeconds);
    totalSeconds = int64_t(std::floor(t));
    elapsedFraction = t - double(totalSeconds);
    negative = v < 0 && t != 0;
  }
  // With a date and a time, a time that rounds to the next day moves there.
  if (HasDate && HasTime && !HasElapsed) {
    const double t = RoundAt((days - std::floor(days)) * 86400.0, SubSeconds);
    if (t >= 86400.0) days = std::floor(days + 0.5);
  }
  const Clock clock = ClockOf(days, SubSeconds);
  double serial = ApproxFloor(days);
  if (date1904) serial += 1462;
  const DateParts date = DateOfSerial(int64_t(serial), !date1904);
  bool elapsedHours = false, elapsedMinutes = false;
  for (const Token& t : Tokens) {
    if (t.Kind != Tok::Elapsed) continue;
    elapsedHours |= t.Ch == u'h';
    elapsedMinutes |= t.Ch == u'm';
  }
  if (negative) out += u'-';
  for (const Token& t : Tokens) {
    switch (t.Kind) {
      case Tok::Literal: out += t.Text; break;
      case Tok::Year:
        if (t.Width == 2) AppendNumber(out, ((date.Year % 100) + 100) % 100, 2);
        else AppendNumber(out, date.Year, 4);
        break;
      case Tok::Month:
        if (t.Width <= 2) AppendNumber(out, date.Month, t.Width);
        else if (t.Width == 3) AppendAscii(out, std::string_view(kMonthNames[date.Month - 1], 3));
        else if (t.Width == 4) AppendAscii(out, kMonthNames[date.Month - 1]);
        else out += char16_t(kMonthNames[date.Month - 1][0]);
        break;
      case Tok::Day:
        if (t.Width <= 2) AppendNumber(out, date.Day, t.Width);
        else if (t.Width == 3) AppendAscii(out, std::string_view(kDayNames[date.Weekday], 3));
        else AppendAscii(out, kDayNames[date.Weekday]);
        break;
      case Tok::Hour: {
        int h = clock.Hour;
        if (HasAmPm) {
          h %= 12;
          if (h == 0) h = 12;
        }
        AppendNumber(out, h, t.Width);
        break;
      }
      case Tok::Minute:
        AppendNumber(out, HasElapsed && elapsedHours ? (totalSeconds / 60) % 60 : clock.Minute, t.Width);
        break;
      case Tok::Second:
        AppendNumber(out, HasElapsed ? totalSeconds % 60 : clock.Second, t.Width);
        break;
      case Tok::SubSecond: AppendFraction(out, HasElapsed ? elapsedFraction : clock.Fraction, t.Width); break;
      case Tok::AmPm: {
        const bool pm = clock.Hour >= 12;
        const size_t slash = t.Text.find(u'/');
        out += pm ? t.Text.substr(slash + 1) : t.Text.substr(0, slash);
        break;
      }
      case Tok::Elapsed:
        if (t.Ch == u'h') AppendNumber(out, totalSeconds / 3600, t.Width);
        else if (t.Ch == u'm') AppendNumber(out, elapsedHours ? (totalSeconds / 60) % 60 : totalSeconds / 60, t.Width);
        else AppendNumber(out, elapsedHours || elapsedMinutes ? totalSeconds % 60 : totalSeconds, t.Width);
        break;
      default: break;
    }
  }
}

// ---------------------------------------------------------------------------
// The format

TNumberFormat::TNumberFormat() = default;
TNumberFormat::~TNumberFormat() = default;
TNumberFormat::TNumberFormat(TNumberFormat&&) noexcept = default;
TNumberFormat& TNumberFormat::operator=(TNumberFormat&&) noexcept = default;

TNumberFormat::TNumberFormat(WideStringView Code) {
  // At most four sections are read; a fifth and later ones are ignored.
  size_t i = 0;
  for (;;) {
    Section& s = sections_.emplace_back();
    const bool more = s.Parse(Code, i);
    if (!s.System.empty()) {
      // The section shows the system's form, keeping its condition.
      Section system;
      size_t k = 0;
      system.Parse(s.System, k);
      system.HasCondition = s.HasCondition;
      system.Op = s.Op;
      system.Limit = s.Limit;
      s = std::move(system);
    }
    s.Resolve();
    if (!more || sections_.size() == 4) break;
  }
  numberSections_ = int(sections_.size());
  if (sections_.size() == 4) {
    textSection_ = true;
    numberSections_ = 3;
  } else if (sections_.back().HasText) {
    textSection_ = true;
    --numberSections_;
  }
  // "General" alone is no section of its own: General output.
  if (numberSections_ == 1 && sections_[0].Tokens.size() == 1 && sections_[0].Tokens[0].Kind == Tok::General &&
      !sections_[0].HasCondition)
    numberSections_ = 0;
  if (Code.empty()) numberSections_ = 0;
}

void TNumberFormat::FormatNumber(double Value, bool Date1904, WideString& Out) const {
  const int n = numberSections_;
  if (n == 0 || !std::isfinite(Value)) {
    AppendGeneral(Out, Value);
    return;
  }
  const Section& s0 = sections_[0];
  const bool c0 = s0.HasCondition;
  const bool c1 = n > 1 && sections_[1].HasCondition;
  int pick = -1;
  if (c0 || c1) {
    if (c0 && s0.Matches(Value)) pick = 0;
    else if (n >= 2 && c1 && sections_[1].Matches(Value)) pick = 1;
    else if (n >= 2 && !c1) pick = 1;
    else if (!c0) pick = 0;
    else if (n >= 3) pick = 2;
    if (pick < 0) {
      AppendGeneral(Out, Value);
      return;
    }
  } else if (n == 1) {
    pick = 0;
  } else if (n == 2) {
    pick = Value >= 0 ? 0 : 1;
  } else {
    pick = Value > 0 ? 0 : Value < 0 ? 1 : 2;
  }
  const Section& s = sections_[size_t(pick)];
  // The first section shows a minus sign of its own, unless its condition
  // only takes negative numbers; the others show the number without sign.
  bool minus = false;
  if (pick == 0 && Value < 0)
    minus = !(c0 && (s0.Op == 0 || s0.Op == 3) && s0.Limit <= 0);
  s.FormatNumber(pick == 0 ? Value : std::fabs(Value), minus, Date1904, Out);
}

WideString TNumberFormat::FormatNumber(double Value, bool Date1904) const {
  WideString out;
  FormatNumber(Value, Date1904, out);
  return out;
}

void TNumberFormat::FormatText(WideStringView Value, WideString& Out) const {
  if (!textSection_) {
    Out += Value;
    return;
  }
  sections_.back().FormatText(Value, Out);
}

WideString TNumberFormat::FormatText(WideStringView Value) const {
  WideString out;
  FormatText(Value, out);
  return out;
}

void FormatValue(const Variant& Value, const TNumberFormat& Format, bool Date1904, WideString& Out) {
  switch (Value.Type()) {
    case VarType::Boolean: Out += Value.Boolean() ? u"TRUE" : u"FALSE"; break;
    case VarType::Integer: Format.FormatNumber(double(Value.Integer()), Date1904, Out); break;
    case VarType::Double:
    case VarType::Date: Format.FormatNumber(Value.Double(), Date1904, Out); break;
    case VarType::String: Format.FormatText(AnsiToWide(Value.NarrowText()), Out); break;
    case VarType::WideString: Format.FormatText(Value.WideText(), Out); break;
    default: break;
  }
}

WideStringView BuiltInFormatCode(int Number) {
  switch (Number) {
    case 0: return u"General";
    case 1: return u"0";
    case 2: return u"0.00";
    case 3: return u"#,##0";
    case 4: return u"#,##0.00";
    case 5: return u"\"$\"#,##0_);\\(\"$\"#,##0\\)";
    case 6: return u"\"$\"#,##0_);[Red]\\(\"$\"#,##0\\)";
    case 7: return u"\"$\"#,##0.00_);\\(\"$\"#,##0.00\\)";
    case 8: return u"\"$\"#,##0.00_);[Red]\\(\"$\"#,##0.00\\)";
    case 9: return u"0%";
    case 10: return u"0.00%";
    case 11: return u"0.00E+00";
    case 12: return u"# ?/?";
    case 13: return u"# ?\?/?\?";
    case 14: return u"m/d/yyyy";
    case 15: return u"d-mmm-yy";
    case 16: return u"d-mmm";
    case 17: return u"mmm-yy";
    case 18: return u"h:mm AM/PM";
    case 19: return u"h:mm:ss AM/PM";
    case 20: return u"h:mm";
    case 21: return u"h:mm:ss";
    case 22: return u"m/d/yyyy h:mm";
    case 37: return u"#,##0_);(#,##0)";
    case 38: return u"#,##0_);[Red](#,##0)";
    case 39: return u"#,##0.00_);(#,##0.00)";
    case 40: return u"#,##0.00_);[Red](#,##0.00)";
    case 41: return u"_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)";
    case 42: return u"_(\"$\"* #,##0_);_(\"$\"* \\(#,##0\\);_(\"$\"* \"-\"_);_(@_)";
    case 43: return u"_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"??_);_(@_)";
    case 44: return u"_(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"??_);_(@_)";
    case 45: return u"mm:ss";
    case 46: return u"[h]:mm:ss";
    case 47: return u"mm:ss.0";
    case 48: return u"##0.0E+0";
    case 49: return u"@";
    default: return {};
  }
}

WideString LotusFormatCode(uint8_t Format) {
  const int kind = (Format >> 4) & 7;
  const int places = Format & 15;
  const WideString decimals = places > 0 ? u"." + WideString(size_t(places), u'0') : WideString();
  switch (kind) {
    case 0: return u"0" + decimals;
    case 1: return u"0" + decimals + u"E+00";
    case 2: return u"\"$\"#,##0" + decimals + u"_);\\(\"$\"#,##0" + decimals + u"\\)";
    case 3: return u"0" + decimals + u"%";
    case 4: return u"#,##0" + decimals + u"_);\\(#,##0" + decimals + u"\\)";
    case 7:
      switch (places) {
        case 2: return u"dd-mmm-yy";
        case 3: return u"dd-mmm";
        case 4: return u"mmm-yy";
        case 6: return u";;;";
        case 7: return u"hh:mm:ss AM/PM";
        case 8: return u"hh:mm AM/PM";
        case 9: return u"m/d/yy";
        case 10: return u"m/d";
        case 11: return u"hh:mm:ss";
        case 12: return u"hh:mm";
        default: return u"General";
      }
    default: return u"General";
  }
}

}  // namespace gridlark
