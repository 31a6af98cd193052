// VBA projects: the "PROJECT" and "dir" streams of a project's storage, the
// modules the dir stream lists, and their sources, which are kept in the
// compressed container of the VBA file format: a signature byte 1, then
// chunks of a 2-byte header (the chunk's size less 3 in bits 0 to 11, the
// signature 0b011 in bits 12 to 14, bit 15 set when the chunk is
// compressed) and data that decompress to at most 4096 bytes. A compressed
// chunk is a run of flag bytes each followed by eight tokens, bit i of the
// flag saying whether token i is a literal byte or a 16-bit copy token; a
// stored chunk holds its 4096 bytes as they are.
//
// Every byte is untrusted: chunk sizes are cut to the data, copy tokens
// that point before the chunk's start end the output, no chunk yields more
// than 4096 bytes, and a whole project yields at most kMaxProjectText bytes.
#include <algorithm>
#include <unordered_set>

#include "container/OleStorage.h"
#include "excel/VoXLS.h"
#include "platform/CodePage.h"

namespace gridlark {
namespace {

constexpr size_t kChunkSize = 4096;
// The decompressed texts of one project, all together. Real projects hold
// a few megabytes of source at most; a container can expand about 700-fold.
constexpr size_t kMaxProjectText = size_t(64) << 20;
// Storages are nested two deep in a project; a deeper tree is not walked.
constexpr int kMaxStorageDepth = 8;
// Modules of one project, and bytes read from their streams: a few bytes
// of dir records could otherwise name millions of modules, and streams of
// many names can share the same large run of sectors.
constexpr size_t kMaxModules = 65536;
constexpr size_t kMaxModuleInput = size_t(256) << 20;

// dir stream record ids.
enum : uint16_t {
  kCodePage = 0x0003,
  kVersion = 0x0009,  // its size says 4, yet 6 bytes follow it
  kTerminator = 0x0010,
  kModuleName = 0x0019,
  kModuleStreamName = 0x001A,
  kModuleOffset = 0x0031,
};

std::string ReadWholeStream(IStream& Stream, size_t Limit) {
  std::string bytes(size_t(std::min<uint64_t>(Stream.Size(), Limit)), '\0');
  const int64_t got = Stream.Read(bytes.data(), int64_t(bytes.size()));
  bytes.resize(size_t(std::max<int64_t>(got, 0)));
  return bytes;
}

ByteView View(const std::string& Bytes) {
  return ByteView(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size());
}

}  // namespace

void DecompressVBAContainer(ByteView Data, size_t Start, std::string& Out, size_t Limit) {
  if (Data.U8(Start) != 1 || Start >= Data.size()) return;
  size_t pos = Start + 1;
  while (Data.Has(pos, 2) && Out.size() < Limit) {
    const uint16_t header = Data.U16(pos);
    if (((header >> 12) & 7) != 3) return;
    const size_t chunkEnd = std::min(Data.size(), pos + (header & 0x0FFF) + 3);
    pos += 2;
    // The chunk's output, never beyond the limit: the window copies refer to.
    const size_t chunkStart = Out.size();
    const size_t room = std::min(kChunkSize, Limit - chunkStart);
    if (!(header & 0x8000)) {
      const ByteView stored = Data.Sub(pos, std::min(chunkEnd - pos, room));
      Out.append(reinterpret_cast<const char*>(stored.data()), stored.size());
      pos = chunkEnd;
      continue;
    }
    while (pos < chunkEnd) {
      const uint8_t flags = Data.U8(pos++);
      for (int bit = 0; bit < 8 && pos < chunkEnd; ++bit) {
        const size_t made = Out.size() - chunkStart;
        if (made >= room) {
          pos = chunkEnd;  // a full chunk takes no more tokens
          break;
        }
        if (!((flags >> bit) & 1)) {
          Out.push_back(char(Data.U8(pos++)));
          continue;
        }
        if (pos + 2 > chunkEnd) {
          pos = chunkEnd;
          break;
        }
        const uint16_t token = Data.U16(pos);
        pos += 2;
        // The length field narrows as the chunk fills: 12 bits up to 16
        // bytes made, one bit less at each doubling, 4 bits beyond 2048.
        unsigned bits = 4;
        while ((size_t(1) << bits) < made) ++bits;
        const size_t length = (token & (0xFFFFu >> bits)) + 3;
        const size_t offset = size_t(token >> (16 - bits)) + 1;
        if (offset > made) return;  // before the chunk: the rest cannot be trusted
        const size_t n = std::min(length, room - made);
        for (size_t k = 0; k < n; ++k) Out.push_back(Out[Out.size() - offset]);
      }
    }
    pos = chunkEnd;
  }
}

void TCustomMSExcel::ReadVBAProject(const IStorage& Storage) {
  size_t budget = kMaxProjectText;
  bool projectSeen = false, dirSeen = false;
  // The stream "PROJECT" and the storage holding "dir", whose modules are
  // its sibling streams; depth first, the first of each.
  const std::function<void(const IStorage&, int)> walk = [&](const IStorage& storage, int depth) {
    IEnumSTATSTG elements = storage.EnumElements();
    elements.Reset();
    STATSTG element;
    while (elements.Next(element)) {
      if (element.type == STGTY_STORAGE) {
        if (depth < kMaxStorageDepth)
          if (const std::shared_ptr<IStorage> sub = storage.OpenStorage(element.pwcsName)) walk(*sub, depth + 1);
        continue;
      }
      if (element.type != STGTY_STREAM) continue;
      if (!projectSeen && SameTextAscii(element.pwcsName, u"PROJECT")) {
        if (const std::shared_ptr<IStream> s = storage.OpenStream(element.pwcsName)) {
          projectSeen = true;
          VBAProjectText = ReadWholeStream(*s, budget);
          budget -= VBAProjectText.size();
        }
      } else if (!dirSeen && SameTextAscii(element.pwcsName, u"dir")) {
        const std::shared_ptr<IStream> s = storage.OpenStream(element.pwcsName);
        if (!s) continue;
        dirSeen = true;
        std::string dir;
        DecompressVBAContainer(View(ReadWholeStream(*s, SIZE_MAX)), 0, dir, budget);
        budget -= dir.size();
        // The dir records: a 16-bit id and a 32-bit size, then the data.
        const ByteView d = View(dir);
        size_t at = 0;
        TVBAProjectItem* module = nullptr;
        while (d.Has(at, 6)) {
          const uint16_t id = d.U16(at);
          const size_t size = id == kVersion ? 6 : d.U32(at + 2);
          const ByteView body = d.Sub(at + 6, size);
          at += 6 + body.size();
          if (id == kTerminator) break;
          switch (id) {
            case kCodePage: VBACodePage = body.U16(0); break;
            case kModuleName:
              if (VBAProject.size() >= kMaxModules) {
                module = nullptr;
                break;
              }
              module = &VBAProject.emplace_back();
              module->AnsiName.assign(reinterpret_cast<const char*>(body.data()), body.size());
              break;
            case kModuleStreamName:
              if (module) module->StreamName = TCodePage(VBACodePage).Decode(body.Chars(0, body.size()));
              break;
            case kModuleOffset:
              if (module) module->SourceOffset = body.U32(0);
              break;
            default: break;
          }
        }
        const TCodePage page(VBACodePage);
        size_t input = kMaxModuleInput;
        // Each stream gives one module its source: a project never names a
        // stream twice, and reopening one for every module that names it
        // would cost modules times the stream's length.
        std::unordered_set<WideString> streamsRead;
        for (TVBAProjectItem& item : VBAProject) {
          item.Name = page.Decode(item.AnsiName);
          // Matched by stream name, in any letter case; a module without
          // a stream has no source.
          if (item.StreamName.empty() || input == 0 || !streamsRead.insert(UpperAscii(item.StreamName)).second)
            continue;
          const std::shared_ptr<IStream> moduleStream = storage.OpenStream(item.StreamName);
          if (!moduleStream) continue;
          const std::string bytes = ReadWholeStream(*moduleStream, input);
          input -= bytes.size();
          DecompressVBAContainer(View(bytes), item.SourceOffset, item.Source, budget);
          budget -= item.Source.size();
        }
      }
    }
  };
  walk(Storage, 0);
  for (const TVBAProjectItem& item : VBAProject) {
    if (item.Source.empty()) continue;
    Macros += "'===================================\r\n'  Macro(s) from ";
    Macros += item.AnsiName;
    Macros += "\r\n'===================================\r\n";
    Macros += item.Source;
    Macros += "\r\n\r\n";
  }
}

}  // namespace gridlark
