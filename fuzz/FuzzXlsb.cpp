// Binary Excel packages (.xlsb): arbitrary bytes read as a whole package
// (or a compound document holding one), and, for other inputs, the same
// bytes as the record parts of a small package: as its worksheet part,
// stored (read in place) or deflated (read through the window), and as its
// workbook, shared string and styles parts with a worksheet that uses them,
// and as a sheet's comments part.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "container/OleStorage.h"
#include "excel/VoXLS.h"
#include "platform/Streams.h"

using namespace gridlark;

namespace {

void Put16(std::string& out, uint32_t v) {
  out += char(v & 0xFF);
  out += char((v >> 8) & 0xFF);
}
void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

std::string RawDeflate(std::string_view data) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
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

struct Part {
  std::string name;
  std::string_view data;
  bool deflate = false;
};

// A ZIP archive of the parts.
std::string Zip(const std::vector<Part>& parts) {
  std::string out, central;
  for (const Part& part : parts) {
    const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(part.data.data()), uInt(part.data.size())));
    const std::string stored = part.deflate ? RawDeflate(part.data) : std::string(part.data);
    const uint16_t method = part.deflate ? 8 : 0;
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
  const uint32_t at = uint32_t(out.size());
  out += central;
  Put32(out, 0x06054B50);
  Put16(out, 0), Put16(out, 0), Put16(out, uint16_t(parts.size())), Put16(out, uint16_t(parts.size()));
  Put32(out, uint32_t(central.size())), Put32(out, at), Put16(out, 0);
  return out;
}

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
