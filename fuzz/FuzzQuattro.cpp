// The Quattro Pro reader over arbitrary bytes: a compound document is read
// as a notebook, anything else as a record file and as the main stream of a
// notebook, with the default handlers filling the cell store as a request
// would; further runs let the record guard go on after errors.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>

#include "quattro/VoWQ.h"

using namespace gridlark;

namespace {

void Run(const uint8_t* data, size_t size, bool compound, bool mainStream, bool tolerant) {
  TQuattroPro reader;
  reader.LoadNULLs = size % 2 == 1;
  if (tolerant) reader.OnErrorProcess = [](TCustomSpreadSheetFile*, const std::exception&, bool& abort) { abort = false; };
  try {
    TSpanStream stream(std::span<const uint8_t>(data, size));
    if (compound) {
      reader.LoadFromStream(stream);
    } else if (mainStream) {
      reader.Load();
      reader.Version = qvQP9;
      reader.ReadMainStream(ByteView(data, size));
    } else {
      // The version a beginning-of-file record leaves unchanged comes from here.
      reader.Version = TWQVersion(size % 8);
      reader.ReadRecordFile(stream);
    }
  } catch (const std::exception&) {
    // A bad file ends the load with a message; nothing else may happen.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static constexpr uint8_t kCompound[4] = {0xD0, 0xCF, 0x11, 0xE0};
  const bool compound = size >= 4 && std::equal(kCompound, kCompound + 4, data);
  Run(data, size, compound, false, false);
  Run(data, size, compound, false, true);
  // Other bytes also stand for the main stream of a notebook.
  if (!compound) Run(data, size, false, true, size % 3 == 0);
  return 0;
}
