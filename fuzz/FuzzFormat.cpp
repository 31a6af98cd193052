// Number format codes, which come from the files: the input is a code in
// UTF-8 up to the first zero byte, then the value (eight bytes of a double,
// or text). Formatting must end and stay within its text's bounds.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "text/VoxFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t zero = input.find('\0');
  const std::string_view code = input.substr(0, zero);
  const std::string_view rest = zero == std::string_view::npos ? std::string_view() : input.substr(zero + 1);
  gridlark::WideString wide;
  gridlark::Utf8ToWide(code, wide);
  const gridlark::TNumberFormat format(wide);
  double value = 45000.75;
  if (rest.size() >= 8) std::memcpy(&value, rest.data(), 8);
  for (const bool date1904 : {false, true}) {
    const gridlark::WideString text = format.FormatNumber(value, date1904);
    if (text.size() > 100000 + 64 * code.size()) std::abort();
  }
  (void)format.FormatText(gridlark::W(rest));
  return 0;
}
