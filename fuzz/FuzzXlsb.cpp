// Binary Excel packages (.xlsb): arbitrary bytes read as a whole package
// (or a compound document holding one), and, for other inputs, the same
// bytes as the record parts of a small package: as its worksheet part,
// stored (read in place) or deflated (read through the window), and as its
// workbook, shared string and styles parts with a worksheet that uses them,
// and as a sheet's comments part.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "container/OleStorage.h"
#include "excel/VoXLS.h"
#include "platform/Streams.h"

using namespace gridlark;

namespace {

using fuzz::Put16;
using fuzz::Put32;
using fuzz::Zip;
using Part = fuzz::ZipPart;

// Records of a binary part: one- or two-byte type, one-byte length.
void Rec(std::string& out, uint32_t type, const std::string& body) {
  if (type < 0x80) {
    out += char(type);
  } else {
    out += char(0x80 | (type & 0x7F));
    out += char(type >> 7);
  }
  out += char(body.size());
  out += body;
}
std::string Text(std::u16string_view s) {
  std::string out;
  Put32(out, uint32_t(s.size()));
  for (char16_t c : s) Put16(out, c);
  return out;
}
std::string Cell(uint32_t col, uint32_t style) {
  std::string out;
  Put32(out, col);
  Put32(out, style);
  return out;
}

void Run(std::string_view bytes, int mode, bool items = false) {
  TMSExcelX x;
  if (items) x.ParseItems |= ipiVBA | ipiComments;
  x.Version = evExcel12Bin;
  // The store keeps rows densely up to the last one; a small load window
  // keeps each run fast while every cell is still parsed and reported.
  x.Range.LastRow = 4096;
  x.Range.LastCol = 1024;
  x.SelectedSheet = (mode & 1) ? 1 : -1;
  x.LoadNULLs = (mode & 2) != 0;
  if (mode & 2) x.OnErrorProcess = [](TCustomSpreadSheetFile*, const std::exception&, bool& abort) { abort = false; };
  try {
    TSpanStream stream(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    x.LoadFromStream(stream);
  } catch (const std::exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if ((size >= 2 && bytes[0] == 'P' && bytes[1] == 'K') || IsStorageData(std::span(data, size))) {
    Run(bytes, int(size & 3));
    return 0;
  }
  static const std::string kRels =
      "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.bin\"/><Relationship Id=\"rId2\" "
      "Target=\"/xl/worksheets/sheet1.bin\"/></Relationships>";
  static const std::string kWorkbook = [] {
    std::string out, props, sheet;
    Put32(props, 1), Put32(props, 0), Put32(props, 0);
    Rec(out, 153, props);
    for (const char16_t* id : {u"rId1", u"rId2"}) {
      sheet.clear();
      Put32(sheet, 0), Put32(sheet, 1);
      Rec(out, 156, sheet + Text(id) + Text(u"S"));
    }
    return out;
  }();
  static const std::string kStrings = [] {
    std::string out;
    Rec(out, 19, std::string(1, '\0') + Text(u"a"));
    Rec(out, 19, std::string(1, '\1') + Text(u"b") + std::string(8, '\0'));
    return out;
  }();
  static const std::string kStyles = [] {
    std::string out, xf;
    std::string fmt;
    Put16(fmt, 164);
    Rec(out, 44, fmt + Text(u"yyyy"));
    Rec(out, 617, "");
    for (uint16_t format : {14, 10, 164}) {
      xf.assign(2, '\0');
      Put16(xf, format);
      xf.append(12, '\0');
      Rec(out, 47, xf);
    }
    Rec(out, 618, "");
    return out;
  }();
  // The input as the worksheet of an ordinary package, stored or deflated.
  Run(Zip({{"xl/workbook.bin", kWorkbook}, {"xl/_rels/workbook.bin.rels", kRels}, {"xl/sharedStrings.bin", kStrings},
           {"xl/styles.bin", kStyles}, {"xl/worksheets/sheet1.bin", bytes, (size & 4) != 0}}),
      int(size & 3));
  // The input as every other part, with a worksheet that uses them.
  static const std::string kSheet = [] {
    std::string out, row(4, '\0');
    Rec(out, 129, "");
    Rec(out, 0, row + std::string(21, '\0'));
    std::string v = Cell(0, 0);
    Put32(v, 1);
    Rec(out, 7, v);
    v = Cell(1, 1);
    Put32(v, 0x3FF00000);
    Rec(out, 2, v);
    v = Cell(2, 2);
    Put32(v, 4 << 2 | 2);
    Rec(out, 2, v);
    Rec(out, 130, "");
    return out;
  }();
  Run(Zip({{"xl/workbook.bin", bytes}, {"xl/_rels/workbook.bin.rels", kRels}, {"xl/sharedStrings.bin", bytes},
           {"xl/styles.bin", bytes}, {"xl/worksheets/sheet1.bin", kSheet}}),
      0);
  static const std::string kSheetRels =
      "<Relationships><Relationship Type=\"x/comments\" Target=\"../comments1.bin\"/></Relationships>";
  Run(Zip({{"xl/workbook.bin", kWorkbook}, {"xl/_rels/workbook.bin.rels", kRels}, {"xl/worksheets/sheet1.bin", kSheet},
           {"xl/worksheets/_rels/sheet1.bin.rels", kSheetRels}, {"xl/comments1.bin", bytes, (size & 4) != 0}}),
      0, true);
  return 0;
}
