// Helpers shared by the fuzz targets.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fuzz {

inline void Put16(std::string& out, uint32_t v) {
  out += char(v & 0xFF);
  out += char((v >> 8) & 0xFF);
}
inline void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// A ZIP archive of stored entries.
inline std::string StoredZip(const std::vector<std::pair<std::string, std::string_view>>& parts) {
  std::string out, central;
  for (const auto& [name, data] : parts) {
    const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
    const uint32_t offset = uint32_t(out.size());
    Put32(out, 0x04034B50);
    Put16(out, 20), Put16(out, 0), Put16(out, 0), Put16(out, 0), Put16(out, 0);
    Put32(out, crc), Put32(out, uint32_t(data.size())), Put32(out, uint32_t(data.size()));
    Put16(out, uint16_t(name.size())), Put16(out, 0);
    out += name;
    out.append(data);
    Put32(central, 0x02014B50);
    Put16(central, 20), Put16(central, 20), Put16(central, 0), Put16(central, 0), Put16(central, 0), Put16(central, 0);
    Put32(central, crc), Put32(central, uint32_t(data.size())), Put32(central, uint32_t(data.size()));
    Put16(central, uint16_t(name.size())), Put16(central, 0), Put16(central, 0), Put16(central, 0), Put16(central, 0);
    Put32(central, 0), Put32(central, offset);
    central += name;
  }
  const uint32_t at = uint32_t(out.size());
  out += central;
  Put32(out, 0x06054B50);
  Put16(out, 0), Put16(out, 0), Put16(out, uint16_t(parts.size())), Put16(out, uint16_t(parts.size()));
  Put32(out, uint32_t(central.size())), Put32(out, at), Put16(out, 0);
  return out;
}

}  // namespace fuzz
