// Writes small Quattro Pro files for the tests: record files record by
// record in the cell layout of each generation, and notebooks as the main
// stream of a compound document.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "../container/CompoundWriter.h"
#include "TestSupport.h"

namespace gridlark::test {

// Beginning-of-file words.
inline constexpr uint16_t kBofWQ1 = 0x5120, kBofWQ2 = 0x5121, kBofWKQ = 0x0A0B, kBofWB1 = 0x1001, kBofWB2 = 0x1002,
                          kBofWB3 = 0x1007;

// The generation whose cell layout a writer uses.
enum class QLayout { WQ1, WQ2, WB };

class QuattroWriter {
 public:
  explicit QuattroWriter(QLayout layout = QLayout::WB) : layout_(layout) {}

  QuattroWriter& Record(uint16_t type, const Bytes& data) {
    out_.u16(type).u16(uint16_t(data.size())).raw(data.data);
    return *this;
  }
  QuattroWriter& Bof(uint16_t word) { return Record(0x00, Bytes().u16(word)); }
  QuattroWriter& Eof() { return Record(0x01, Bytes()); }

  // The cell address of the layout: format byte, column, row (.WQ1);
  // column, row, attribute byte, format byte (.WQ2); column byte, sheet
  // byte, row, format word (.WB1 to .WB3).
  Bytes Cell(int col, int row, int sheet = 0, int format = 0x0F) const {
    switch (layout_) {
      case QLayout::WQ1: return Bytes().u8(uint8_t(format)).u16(uint16_t(col)).u16(uint16_t(row));
      case QLayout::WQ2: return Bytes().u16(uint16_t(col)).u16(uint16_t(row)).u8(0).u8(uint8_t(format));
      default: return Bytes().u8(uint8_t(col)).u8(uint8_t(sheet)).u16(uint16_t(row)).u16(uint16_t(format));
    }
  }
  bool Dos() const { return layout_ != QLayout::WB; }

  QuattroWriter& Integer(int col, int row, int16_t v, int sheet = 0) {
    return Record(0x0D, Cell(col, row, sheet).u16(uint16_t(v)));
  }
  QuattroWriter& Number(int col, int row, double v, int sheet = 0) {
    return Record(0x0E, Cell(col, row, sheet).f64(v));
  }
  QuattroWriter& Blank(int col, int row, int sheet = 0) { return Record(0x0C, Cell(col, row, sheet)); }
  // DOS labels: prefix, length byte, text; Windows labels: prefix, text, NUL.
  QuattroWriter& Label(int col, int row, char prefix, std::string_view text, int sheet = 0) {
    Bytes b = Cell(col, row, sheet).u8(uint8_t(prefix));
    if (Dos()) b.u8(uint8_t(text.size())).str(text);
    else b.str(text).u8(0);
    return Record(0x0F, b);
  }
  // A formula with its stored value, then (for a text result) the text
  // record; the formula's code is a constant and "return".
  QuattroWriter& Formula(int col, int row, double v, int sheet = 0) {
    return Record(0x10, Cell(col, row, sheet).f64(v).u16(10).u8(0x00).f64(0).u8(0x03));
  }
  QuattroWriter& FormulaBits(int col, int row, uint64_t bits, int sheet = 0) {
    return Record(0x10, Cell(col, row, sheet).u64(bits).u16(1).u8(0x03));
  }
  QuattroWriter& FormulaText(int col, int row, std::string_view text, int sheet = 0) {
    Bytes b = Cell(col, row, sheet);
    if (Dos()) b.u8(uint8_t(text.size())).str(text);
    else b.u8('\'').str(text).u8(0);
    return Record(0x33, b);
  }
  QuattroWriter& SheetBegin(int sheet) { return Record(0xCA, Bytes().u8(uint8_t(sheet))); }
  QuattroWriter& SheetEnd(int sheet) { return Record(0xCB, Bytes().u8(uint8_t(sheet))); }
  QuattroWriter& SheetName(std::string_view name) { return Record(0xCC, Bytes().str(name).u8(0)); }

  const std::vector<uint8_t>& Data() const { return out_.data; }

 private:
  QLayout layout_;
  Bytes out_;
};

// A notebook string: word length, flag byte (bit 0: 16-bit characters),
// the characters, then a NUL.
inline Bytes QString(std::string_view text) { return Bytes().u16(uint16_t(text.size())).u8(0).str(text).u8(0); }
// A string of 16-bit characters: L counts them, and one NUL byte ends them.
inline Bytes QWideString(std::u16string_view text) {
  Bytes b;
  b.u16(uint16_t(text.size())).u8(1);
  for (char16_t c : text) b.u16(c);
  return b.u8(0);
}

// The records of a notebook's main stream.
class NotebookWriter {
 public:
  NotebookWriter() { Record(0x0001, Bytes().str("QPW9").zeros(10)); }

  NotebookWriter& Record(uint16_t type, const Bytes& data) {
    out_.u16(type).u16(uint16_t(data.size())).raw(data.data);
    return *this;
  }
  NotebookWriter& Strings(const std::vector<std::string>& strings) {
    Bytes b;
    b.u32(uint32_t(strings.size())).u32(uint32_t(strings.size())).u32(0);
    for (const std::string& s : strings) b.raw(QString(s).data);
    return Record(0x0407, b);
  }
  // A sheet record: index, first and last column, first and last row, then
  // the name (empty for a default caption).
  NotebookWriter& Sheet(int index, std::string_view name = "", int lastCol = 9, int lastRow = 99) {
    return Record(0x0601,
                  Bytes().u16(uint16_t(index)).u16(0).u16(uint16_t(lastCol)).u32(0).u32(uint32_t(lastRow)).u16(0xFFFF)
                      .u16(0).raw(QString(name).data));
  }
  NotebookWriter& SheetEnd() { return Record(0x0602, Bytes().zeros(8)); }
  NotebookWriter& ColumnBegin(int col) { return Record(0x0A01, Bytes().u16(uint16_t(col)).u16(0).u16(0).u32(0x1F)); }
  NotebookWriter& ColumnEnd() { return Record(0x0A02, Bytes().zeros(8)); }
  // A cell run: first row, cell count, then the entries.
  NotebookWriter& Run(uint32_t firstRow, uint32_t count, const Bytes& entries) {
    return Record(0x0C01, Bytes().u32(firstRow).u32(count).raw(entries.data));
  }
  // One column block holding one run.
  NotebookWriter& Column(int col, uint32_t firstRow, uint32_t count, const Bytes& entries) {
    return ColumnBegin(col).Run(firstRow, count, entries).ColumnEnd();
  }
  const std::vector<uint8_t>& Data() const { return out_.data; }

  // The compound document holding the records as its main stream.
  std::vector<uint8_t> Build(std::u16string streamName = u"NativeContent_MAIN") const {
    CompoundWriter cfb;
    cfb.AddStream(0, std::move(streamName), out_.data);
    return cfb.Build();
  }

 private:
  Bytes out_;
};

// Run entry bytes: the flag byte (cell type, 0x40 repeat, 0x20 shared,
// 0x80 format), then what the flags announce.
inline Bytes Entry(uint8_t type) { return Bytes().u8(type); }
inline Bytes Repeated(uint8_t type, uint16_t count, bool shared = false) {
  return Bytes().u8(uint8_t(type | 0x40 | (shared ? 0x20 : 0))).u16(count);
}

}  // namespace gridlark::test
