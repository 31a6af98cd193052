// OpenDocument spreadsheets: arbitrary bytes read as a package, or, when
// they are no ZIP archive, as a flat document, so that the content scan
// sees arbitrary XML directly.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "opendoc/VoxOO.h"
#include "platform/Streams.h"

using namespace gridlark;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TVoxOpenOfficeSpreadsheet r;
  // A small load window keeps each run fast while every cell is still
  // scanned and reported.
  r.Range.LastRow = 4096;
  r.Range.LastCol = 1024;
  r.SelectedSheet = (size & 1) ? 1 : -1;
  try {
    TSpanStream stream(std::span(data, size));
    r.LoadFromStream(stream);
  } catch (const std::exception&) {
  }
  return 0;
}
