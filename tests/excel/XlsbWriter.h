// Writes the record parts of binary workbooks (.xlsb) for the tests, and
// packages of them. A record is its number in one or two type bytes (seven
// bits each, bit 7 saying that another follows), its length in one to four
// bytes of seven bits, and its data.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "../container/ZipBuilder.h"
#include "TestSupport.h"
#include "XlsxPackage.h"

namespace gridlark::test {

// An XLSB wide string: a 32-bit count of UTF-16 units, then the units.
inline Bytes& XlsbText(Bytes& b, std::u16string_view text) {
  b.u32(uint32_t(text.size()));
  for (char16_t c : text) b.u16(c);
  return b;
}
inline Bytes XlsbText(Bytes&& b, std::u16string_view text) { return std::move(XlsbText(b, text)); }

// The start of a cell record: column and style (the flags byte after it
// holds Flags).
inline Bytes XlsbCell(uint32_t col, uint32_t style = 0, uint8_t flags = 0) {
  return std::move(Bytes().u32(col).u16(uint16_t(style)).u8(uint8_t(style >> 16)).u8(flags));
}
// The start of a short cell record, which carries no column.
inline Bytes XlsbShort(uint32_t style = 0) {
  return std::move(Bytes().u16(uint16_t(style)).u8(uint8_t(style >> 16)).u8(0));
}

class XlsbWriter {
 public:
  XlsbWriter& Rec(uint32_t number, const Bytes& body = Bytes()) {
    if (number < 0x80) {
      data.push_back(uint8_t(number));
    } else {
      data.push_back(uint8_t(0x80 | (number & 0x7F)));
      data.push_back(uint8_t(number >> 7));
    }
    uint32_t size = uint32_t(body.size());
    do {
      data.push_back(uint8_t((size & 0x7F) | (size > 0x7F ? 0x80 : 0)));
      size >>= 7;
    } while (size != 0);
    return Raw(body.data);
  }
  XlsbWriter& Raw(const std::vector<uint8_t>& bytes) {
    data.insert(data.end(), bytes.begin(), bytes.end());
    return *this;
  }
  XlsbWriter& Row(uint32_t row) { return Rec(0, Bytes().u32(row).zeros(21)); }
  XlsbWriter& BeginSheet() { return Rec(129); }
  XlsbWriter& EndSheet() { return Rec(130); }
  std::string Str() const { return std::string(data.begin(), data.end()); }

  std::vector<uint8_t> data;
};

// A binary workbook: its sheets with their worksheet parts, an optional
// shared string part and styles part, more parts or replacements by name.
struct XlsbSheet {
  std::u16string name;
  std::string relId;   // empty: the sheet entry has no relationship id
  std::string target;  // the relationship's target; empty: no relationship
  std::string part;    // the worksheet part's content at the target; empty: no part
};

struct XlsbBook {
  std::vector<XlsbSheet> sheets;
  bool date1904 = false;
  std::string workbookRecords;  // more records at the end of the workbook part
  std::string strings;  // sharedStrings.bin; empty: none
  std::string styles;   // styles.bin; empty: none
  Parts extra;

  // The package; deflate false stores every part as it is.
  std::vector<uint8_t> Bytes(bool deflate = true) const {
    XlsbWriter workbook;
    workbook.Rec(131).Rec(153, test::Bytes().u32(date1904 ? 1 : 0).u32(0).u32(0)).Rec(143);
    std::string rels =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    Parts parts;
    for (size_t i = 0; i < sheets.size(); ++i) {
      const XlsbSheet& s = sheets[i];
      test::Bytes entry;
      entry.u32(0).u32(uint32_t(i + 1));
      if (s.relId.empty()) entry.u32(0xFFFFFFFF);
      else XlsbText(entry, std::u16string(s.relId.begin(), s.relId.end()));
      XlsbText(entry, s.name);
      workbook.Rec(156, entry);
      if (s.target.empty()) continue;
      rels += "<Relationship Id=\"" + s.relId +
              "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"" +
              s.target + "\"/>";
      if (!s.part.empty()) parts.emplace_back(s.target[0] == '/' ? s.target.substr(1) : "xl/" + s.target, s.part);
    }
    workbook.Rec(144).Raw(std::vector<uint8_t>(workbookRecords.begin(), workbookRecords.end())).Rec(132);
    parts.emplace_back("xl/workbook.bin", workbook.Str());
    parts.emplace_back("xl/_rels/workbook.bin.rels", rels + "</Relationships>");
    if (!strings.empty()) parts.emplace_back("xl/sharedStrings.bin", strings);
    if (!styles.empty()) parts.emplace_back("xl/styles.bin", styles);
    ReplaceParts(parts, extra);
    ZipBuilder zip;
    for (const auto& [name, content] : parts) zip.Add(name, content, deflate);
    return zip.Build();
  }
};

// A one-sheet workbook whose worksheet part holds the records.
inline XlsbBook OneSheet(const XlsbWriter& records) {
  XlsbBook book;
  book.sheets.push_back({u"Sheet1", "rId1", "worksheets/sheet1.bin", records.Str()});
  return book;
}

// The reader after loading the bytes as a binary package.
inline std::unique_ptr<TMSExcelX> LoadBinary(const std::vector<uint8_t>& bytes,
                                             const std::function<void(TMSExcelX&)>& setUp = {}) {
  auto x = std::make_unique<TMSExcelX>();
  x->Version = evExcel12Bin;
  if (setUp) setUp(*x);
  TMemoryStream stream(bytes);
  x->LoadFromStream(stream);
  return x;
}

}  // namespace gridlark::test
