// The common base of the Excel readers: format tables, date and percent
// rules, error texts, RK numbers and the password request.
#include <cstring>

#include "excel/VoXLS.h"
#include "text/VoxFormat.h"

namespace gridlark {
namespace {

// Built-in number formats by format number; 23 to 36 have none.
constexpr struct {
  // The format number this text belongs to; numbers 23 to 36 are absent, so an entry's number is
  // not its position in the table.
  int index;
  const char* text;
} kBuiltInFormats[] = {
    {0, "General"},
    {1, "0"},
    {2, "0.00"},
    {3, "#,##0"},
    {4, "#,##0.00"},
    {5, "($#,##0_);($#,##0)"},
    {6, "($#,##0_);[Red]($#,##0)"},
    {7, "($#,##0.00_);($#,##0.00)"},
    {8, "($#,##0.00_);[Red]($#,##0.00)"},
    {9, "0%"},
    {10, "0.00%"},
    {11, "0.00E+00"},
    {12, "# ?/?"},
    {13, "# ?\?/?\?"},
    {14, "m/d/yy"},
    {15, "d-mmm-yy"},
    {16, "d-mmm"},
    {17, "mmm-yy"},
    {18, "h:mm AM/PM"},
    {19, "h:mm:ss AM/PM"},
    {20, "h:mm"},
    {21, "h:mm:ss"},
    {22, "m/d/yy h:mm"},
    {37, "(#,##0_);(#,##0)"},
    {38, "(#,##0_);[Red](#,##0)"},
    {39, "(#,##0.00_);(#,##0.00)"},
    {40, "(#,##0.00_);[Red](#,##0.00)"},
    {41, "_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)"},
    {42, "_($* #,##0_);_($* (#,##0);_($* \"-\"_);_(@_)"},
    {43, "_(* #,##0.00_);_(* (#,##0.00);_(* \"-\"??_);_(@_)"},
    {44, "_($* #,##0.00_);_($* (#,##0.00);_($* \"-\"??_);_(@_)"},
    {45, "mm:ss"},
    {46, "[h]:mm:ss"},
    {47, "mm:ss.0"},
    {48, "##0.0E+0"},
    {49, "@"},
};

}  // namespace

TCustomMSExcel::TCustomMSExcel() = default;

// Runs the base Load, then empties every table this reader builds, so nothing from an earlier load
// survives; SheetIndex -1 means no sheet is current and the VBA code page starts at 1252.
void TCustomMSExcel::Load() {
  TSpreadSheetFile::Load();
  DimensionsRead = false;
  DimLastRow = DimLastCol = MaxRow = MaxCol = 0;
  SharedStrings.Clear();
  SummaryInformation.Clear();
  XFList.clear();
  Formats.clear();
  formatFlags_.clear();
  formatSlots_.clear();
  VBAProjectText.clear();
  Macros.clear();
  SheetIndex = -1;
  SheetNames.Clear();
  DefinedNames.clear();
  Formulas.clear();
  FormulaTokens.Clear();
  SharedObjects.clear();
  ObjectsInSheet.clear();
  VBAProject.clear();
  VBACodePage = 1252;
}

void TCustomMSExcel::AddBuiltInFormats() {
  // Each built-in text goes in at its own format number, with font 0 and AlignWord -1, so no
  // alignment is set.
  for (const auto& f : kBuiltInFormats) AddFormat(true, f.text, f.index, 0, -1, 0);
}

void TCustomMSExcel::AddFormat(bool IsBuiltIn, std::string_view FormatStr, int32_t FormatIndex, int32_t FontIndex,
                               int32_t AlignWord, int32_t Color) {
  if (IsBuiltIn) {
    // A built-in text is stored at slot FormatIndex, and Formats grows with empty texts to reach
    // it: number 49 makes Formats 50 long. Clearing the cached flags, including the known bit,
    // makes NewFormatFlags judge the new text again.
    if (FormatIndex < 0 || FormatIndex > 0xFFFF) return;  // format numbers are 16-bit
    if (size_t(FormatIndex) >= Formats.size()) Formats.resize(size_t(FormatIndex) + 1);
    Formats[size_t(FormatIndex)] = std::string(FormatStr);
    if (size_t(FormatIndex) < formatFlags_.size()) formatFlags_[size_t(FormatIndex)] = 0;
    return;
  }
  // A custom format reuses the XFList entry whose text matches exactly, or builds a fresh one that
  // is appended at the end; an empty text never matches, so it always makes a new entry.
  TXLSFormat* entry = FormatStr.empty() ? nullptr : FindFormat(FormatStr);
  const bool isNew = entry == nullptr;
  TXLSFormat fresh;
  if (isNew) {
    fresh.FormatString = std::string(FormatStr);
    entry = &fresh;
  }
  if (!FormatStr.empty()) {
    int32_t found = -1;
    // The entry's index is the first Formats slot with the same text, ignoring ASCII case, so a
    // custom "0.00" gets the built-in number 2; an unseen text is appended.
    for (size_t i = 0; i < Formats.size() && found < 0; ++i)
      if (SameTextAscii(Formats[i], FormatStr)) found = int32_t(i);
    if (found < 0) {
      found = int32_t(Formats.size());
      Formats.emplace_back(FormatStr);
    }
    entry->FormatIndex = found;
  } else {
    // With no text, the caller's number is kept as it is.
    entry->FormatIndex = FormatIndex;
  }
  entry->FontIndex = FontIndex;
  // -1 leaves the alignment unchanged; otherwise only the low three bits are kept.
  if (AlignWord != -1) entry->HorzAlign = uint8_t(AlignWord & 7);
  if (isNew) XFList.push_back(std::move(fresh));
}

TXLSFormat* TCustomMSExcel::FindFormat(std::string_view FormatStr) {
  for (TXLSFormat& f : XFList)
    if (f.FormatString == FormatStr) return &f;
  return nullptr;
}

bool TCustomMSExcel::IsDateFormatCode(std::string_view Code) {
  const size_t n = Code.size();
  // Past the end this yields '\0', so the look-aheads for "a/p" and "am/pm" fail near the end
  // instead of reading outside Code.
  auto lower = [&](size_t i) { return i < n ? char(Code[i] | 0x20) : '\0'; };
  for (size_t i = 0; i < n; ++i) {
    const char c = Code[i];
    switch (c) {
      case '"': {
        const size_t close = Code.find('"', i + 1);
        // A quote that is never closed ends the scan as not a date.
        if (close == std::string_view::npos) return false;
        i = close;
        break;
      }
      case '\\':
      case '_':
      // The character after a backslash, "_" or "*" is a literal, a padding width or a fill, never
      // a code, so "_m" does not count as a month.
      case '*': ++i; break;  // the next character is literal
      case '[': {
        const size_t close = Code.find(']', i + 1);
        if (close == std::string_view::npos) return false;
        const std::string_view block = Code.substr(i + 1, close - i - 1);
        // Elapsed hours, minutes or seconds: one letter, repeated.
        if (!block.empty() && block.find_first_not_of(block[0]) == std::string_view::npos &&
            std::string_view("hHmMsS").find(block[0]) != std::string_view::npos)
          return true;
        i = close;
        break;
      }
      default:
        switch (c | 0x20) {
          case 'd':
          case 'm':
          case 'y':
          case 'h':
          case 's': return true;
          case 'a':
            // A lone "a" is not a date code; only "a/p" or "am/pm", in any case, count.
            if (lower(i + 1) == '/' && lower(i + 2) == 'p') return true;
            if (lower(i + 1) == 'm' && lower(i + 2) == '/' && lower(i + 3) == 'p' && lower(i + 4) == 'm')
              return true;
            break;
          case 'g':
            // The word "General" is stepped over as a whole.
            if (n - i >= 7 && SameTextAscii(Code.substr(i, 7), "General")) i += 6;
            break;
          default: break;
        }
    }
  }
  return false;
}

void TCustomMSExcel::DefineFormatCode(int32_t Number, WideStringView Code) {
  // Only kept while number formats are parsed; numbers outside 0 to 0xFFFF are dropped, and slots
  // not yet defined hold -1.
  if (!HasParseItem(ipiNumberFormats) || Number < 0 || Number > 0xFFFF) return;
  if (size_t(Number) >= formatSlots_.size()) formatSlots_.resize(size_t(Number) + 1, -1);
  formatSlots_[size_t(Number)] = NumberFormatIndex(Code);
}

int32_t TCustomMSExcel::FormatSlot(int32_t Number) {
  // Number 0 and out-of-range numbers give slot 0. A defined slot wins; otherwise the built-in
  // code's slot is looked up once and cached.
  if (Number <= 0 || Number > 0xFFFF) return 0;
  if (size_t(Number) < formatSlots_.size() && formatSlots_[size_t(Number)] >= 0) return formatSlots_[size_t(Number)];
  const int32_t slot = NumberFormatIndex(BuiltInFormatCode(Number));
  if (size_t(Number) >= formatSlots_.size()) formatSlots_.resize(size_t(Number) + 1, -1);
  formatSlots_[size_t(Number)] = slot;
  return slot;
}

uint8_t TCustomMSExcel::NewFormatFlags(int32_t Index) const {
  if (Index < 0 || size_t(Index) >= Formats.size()) return 0;
  // Formats can grow after flags were cached, so the cache is widened first; each index is judged
  // once and marked kKnown.
  if (formatFlags_.size() < Formats.size()) formatFlags_.resize(Formats.size(), 0);
  uint8_t& flags = formatFlags_[size_t(Index)];
  if (!(flags & kKnown)) {
    const std::string& text = Formats[size_t(Index)];
    flags = kKnown;
    if (IsDateFormatCode(text)) flags |= kDate;
    const size_t p = text.find('%');
    // Only the first "%" is checked: "0.00%" is a percent, but "0\"%\"" is not, because its "%"
    // follows a quote.
    if (p != std::string::npos && (p == 0 || (text[p - 1] != '"' && text[p - 1] != '\''))) flags |= kPercent;
  }
  return flags;
}

bool TCustomMSExcel::IsDateFormat(int32_t Index) const { return FormatFlags(ResolveFormat(Index)) & kDate; }

bool TCustomMSExcel::IsPercentFormat(int32_t Index) const { return FormatFlags(ResolveFormat(Index)) & kPercent; }

void TCustomMSExcel::NumberValue(double Number, int32_t FormatIndex, Variant& Value, TVoxCellType& CellType) const {
  NumberValueByFormat(Number, ResolveFormat(FormatIndex), Value, CellType);
}

void TCustomMSExcel::NumberValueByFormat(double Number, int32_t FormatNumber, Variant& Value,
                                         TVoxCellType& CellType) const {
  const uint8_t flags = FormatFlags(FormatNumber);
  // Cells shown through their number format keep the number as it is.
  const bool original = HasParseItem(ipiNumberFormats);
  if (flags & kDate) {
    Value = original ? Variant(Number) : Variant::FromDate(Number + DateBase);
    CellType = ictDateTime;
  } else {
    Value = (flags & kPercent) && !original ? Number * 100 : Number;
    CellType = ictDecimal;
  }
}

std::string TCustomMSExcel::ErrorText(int32_t Code) {
  switch (Code) {
    // Codes are the error bytes as stored: 7 gives "#DIV/0!", and any other code gives a text with
    // its number.
    case 0: return "#NULL!";
    case 7: return "#DIV/0!";
    case 15: return "#VALUE!";
    case 23: return "#REF!";
    case 29: return "#NAME?";
    case 36: return "#NUM!";
    case 42: return "#N/A";
    default: return "Unknown error code " + std::to_string(Code);
  }
}

double TCustomMSExcel::DecodeRK(uint32_t RK) {
  double value;
  // Bit 1 marks a 30-bit integer. Otherwise the upper 30 bits are the top of a double whose low 34
  // bits are zero. Bit 0 divides by 100: RK 407 gives 404 >> 2 = 101, then 1.01.
  if (RK & 2) {
    // The shift acts on the signed value, so negative integers stay negative.
    value = double(int32_t(RK & ~3u) >> 2);  // the signed 30-bit integer above the flags
  } else {
    const uint64_t bits = uint64_t(RK & ~3u) << 32;
    std::memcpy(&value, &bits, sizeof value);
  }
  if (RK & 1) value /= 100;
  return value;
}

bool TCustomMSExcel::RequestPassword() {
  bool result = false;
  bool cont = true;
  std::string password = Password;
  // The handler gets the current Password to edit and clears cont to stop asking; with no handler
  // the loop ends at once.
  while (!result && cont) {
    if (OnPassword)
      OnPassword(this, password, cont);
    else
      cont = false;
  }
  if (result) Password = password;
  return result;
}

}  // namespace gridlark
