// Helpers shared by the fuzz targets.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fuzz {

// Appends the low two bytes of v, low byte first; higher bits are dropped, so 0x12345 writes 0x45
// then 0x23.
inline void Put16(std::string& out, uint32_t v) {
  out += char(v & 0xFF);
  out += char((v >> 8) & 0xFF);
}
// Writes four bytes little-endian as two halves, low half first: 0x04034B50 becomes 50 4B 03 04.
inline void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

inline std::string RawDeflate(std::string_view data) {
  z_stream z{};
  // Negative window bits select raw deflate with no zlib header or trailer, the form ZIP method 8
  // stores; level 6, memory level 8.
  deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // Sized by deflateBound so that a single Z_FINISH call can complete; the buffer is then trimmed
  // to total_out.
  std::string out(deflateBound(&z, uLong(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = uInt(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

struct ZipPart {
  std::string name;
  // A view only, so the bytes it refers to must outlive the call to Zip.
  std::string_view data;
  bool deflate = false;
};

// A ZIP archive of the parts, stored or deflated.
inline std::string Zip(const std::vector<ZipPart>& parts) {
  std::string out, central;
  for (const ZipPart& part : parts) {
    // The CRC and the uncompressed size always describe the original data, even when the stored
    // bytes are deflated.
    const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(part.data.data()), uInt(part.data.size())));
    const std::string stored = part.deflate ? RawDeflate(part.data) : std::string(part.data);
    const uint16_t method = part.deflate ? 8 : 0;
    // The local header's position, repeated in this entry's central directory record.
    const uint32_t offset = uint32_t(out.size());
    Put32(out, 0x04034B50);
    Put16(out, 20), Put16(out, 0), Put16(out, method), Put16(out, 0), Put16(out, 0);
    Put32(out, crc), Put32(out, uint32_t(stored.size())), Put32(out, uint32_t(part.data.size()));
    Put16(out, uint16_t(part.name.size())), Put16(out, 0);
    out += part.name;
    out += stored;
    Put32(central, 0x02014B50);
    Put16(central, 20), Put16(central, 20), Put16(central, 0), Put16(central, method), Put16(central, 0);
    Put16(central, 0);
    Put32(central, crc), Put32(central, uint32_t(stored.size())), Put32(central, uint32_t(part.data.size()));
    Put16(central, uint16_t(part.name.size())), Put16(central, 0), Put16(central, 0), Put16(central, 0);
    Put16(central, 0);
    Put32(central, 0), Put32(central, offset);
    central += part.name;
  }
  // Where the central directory starts; the end record points here.
  const uint32_t at = uint32_t(out.size());
  out += central;
  Put32(out, 0x06054B50);
  Put16(out, 0), Put16(out, 0), Put16(out, uint16_t(parts.size())), Put16(out, uint16_t(parts.size()));
  Put32(out, uint32_t(central.size())), Put32(out, at), Put16(out, 0);
  return out;
}

// A ZIP archive of stored entries.
inline std::string StoredZip(const std::vector<std::pair<std::string, std::string_view>>& parts) {
  std::vector<ZipPart> stored;
  for (const auto& [name, data] : parts) stored.push_back({name, data, false});
  return Zip(stored);
}

}  // namespace fuzz
