// Number text in the locale's form: doubles with at most 15 significant
// digits in their shortest form, an exponent (1E20, 1.5E-7) only where the
// plain form cannot show the digits; integers in decimal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace gridlark {

std::string FloatToText(double value);
void AppendFloatText(std::string& out, double value);
void AppendIntText(std::string& out, int64_t value);
// The same texts written at out, which must have room for kMaxNumberText
// bytes; return the end of what was written.
inline constexpr size_t kMaxNumberText = 32;
char* WriteFloatText(char* out, double value);
// The 15 significant digits of a finite, non-zero value's magnitude,
// rounded as the C library rounds, as a 15-digit integer, and the decimal
// exponent of the first digit (1.5 gives 150000000000000 and 0).
void SignificantDigits15(double value, uint64_t& digits, int& exp10);
char* WriteIntText(char* out, int64_t value);

// Integer text: optional blanks, a sign, then decimal digits or hexadecimal
// digits after "$" or "0x". The whole text must be used and fit 32 bits
// (hexadecimal up to 8 digits, read as the bit pattern).
bool TryStrToInt(std::string_view text, int32_t& out);
bool TryStrToInt(std::u16string_view text, int32_t& out);
// Raises EConvertError "'%s' is not a valid integer value".
int32_t StrToInt(std::string_view text);
int32_t StrToInt(std::u16string_view text);

// Floating-point text with the locale's decimal separator, optional blanks
// around it, an optional exponent. Raises EConvertError when it fails.
bool TryStrToFloat(std::string_view text, double& out);
bool TryStrToFloat(std::u16string_view text, double& out);
double StrToFloat(std::string_view text);

}  // namespace gridlark
