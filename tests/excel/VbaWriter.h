// Writes VBA projects for the tests: the compressed container (short texts
// as LZ77 chunks of literals only, longer ones in stored chunks of 4096
// bytes, so that both kinds are read), the "dir" stream's records, and the
// project's streams in a compound document.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "../container/CompoundWriter.h"
#include "TestSupport.h"

namespace gridlark::test {

// The container of the text: a signature byte 1, then its chunks.
inline std::vector<uint8_t> VbaContainer(std::string_view text) {
  Bytes out;
  out.u8(1);
  for (size_t at = 0; at < text.size(); at += 4096) {
    const std::string_view piece = text.substr(at, 4096);
    if (piece.size() > 3640) {  // more than literal chunks hold: stored
      out.u16(uint16_t(0x3000 | (piece.size() + 2 - 3))).str(piece);
      continue;
    }
    Bytes chunk;
    for (size_t k = 0; k < piece.size(); k += 8) chunk.u8(0).str(piece.substr(k, 8));
    out.u16(uint16_t(0xB000 | (chunk.size() + 2 - 3))).raw(chunk.data);
  }
  return out.data;
}

struct VbaModule {
  std::string name;
  std::string stream;    // the stream name the dir stream gives
  std::string source;
  uint32_t offset = 0;   // bytes before the compressed source in the module's stream
  bool hasStream = true;  // false: the dir stream names a stream that is not there
  std::string storedAs;   // the stream's own name, when it differs from the dir stream's
};

// The dir stream's records, uncompressed.
inline std::vector<uint8_t> VbaDirRecords(const std::vector<VbaModule>& modules, uint16_t codePage = 1252) {
  Bytes d;
  const auto rec = [&](uint16_t id, const Bytes& body) { d.u16(id).u32(uint32_t(body.size())).raw(body.data); };
  rec(0x0001, Bytes().u32(1));
  rec(0x0002, Bytes().u32(0x409));
  rec(0x0003, Bytes().u16(codePage));
  rec(0x0004, Bytes().str("VBAProject"));
  // The version record says 4 bytes and has 6.
  d.u16(0x0009).u32(4).u32(0x5A1E).u16(0x0012);
  rec(0x000F, Bytes().u16(uint16_t(modules.size())));
  rec(0x0013, Bytes().u16(0xFFFF));
  for (const VbaModule& m : modules) {
    rec(0x0019, Bytes().str(m.name));
    rec(0x001A, Bytes().str(m.stream));
    Bytes wide;
    for (char c : m.stream) wide.u16(uint8_t(c));
    rec(0x0032, wide);
    rec(0x0031, Bytes().u32(m.offset));
    rec(0x0021, Bytes());
    rec(0x002B, Bytes());
  }
  rec(0x0010, Bytes());
  return d.data;
}

// Adds "PROJECT" and the storage "VBA" with "dir" and the module streams
// under the storage Parent.
inline void AddVbaProject(CompoundWriter& w, int parent, const std::vector<VbaModule>& modules,
                          const std::string& projectText = "ID=\"{00000000-0000-0000-0000-000000000000}\"\r\n") {
  w.AddStream(parent, u"PROJECT", std::vector<uint8_t>(projectText.begin(), projectText.end()));
  const int vba = w.AddStorage(parent, u"VBA");
  const std::vector<uint8_t> dir = VbaDirRecords(modules);
  w.AddStream(vba, u"dir", VbaContainer(std::string_view(reinterpret_cast<const char*>(dir.data()), dir.size())));
  w.AddStream(vba, u"_VBA_PROJECT", {0xCC, 0x61, 0xFF, 0xFF, 0x00, 0x00, 0x00});
  for (const VbaModule& m : modules) {
    if (!m.hasStream) continue;
    std::vector<uint8_t> stream(m.offset, 0xEE);  // the compiled code comes first
    const std::vector<uint8_t> source = VbaContainer(m.source);
    stream.insert(stream.end(), source.begin(), source.end());
    std::u16string name;
    for (char c : m.storedAs.empty() ? m.stream : m.storedAs) name += char16_t(uint8_t(c));
    w.AddStream(vba, name, stream);
  }
}

}  // namespace gridlark::test
