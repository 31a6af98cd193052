/*
 * Tells what a file holds from its first 4096 bytes, with the checks in a fixed order: compound
 * storage, ZIP signature, a binary beginning-of-file record, then text. Compound files and ZIP
 * archives are opened and looked into only when the caller's flags allow it; otherwise they count
 * as Unknown. Every failure to read gives Unknown, never an exception. NotSpreadsheetText turns
 * the contents that are recognised but not read into a sentence for the page.
 */
#include "cgi/Sniff.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "container/OleStorage.h"
#include "container/VoxZipFile.h"
#include "platform/AnsiText.h"
#include "platform/Bytes.h"
#include "platform/Streams.h"

namespace gridlark {
namespace {

// Bytes looked at for the record formats and for text.
constexpr size_t kHeadSize = 4096;

std::vector<uint8_t> ReadHead(const std::string& fileName) {
  std::vector<uint8_t> head;
  try {
    TFileStream stream(fileName);
    head.resize(kHeadSize);
    // A file shorter than the head gives fewer bytes, and the head shrinks to them; a negative
    // count leaves it empty.
    const int64_t got = stream.Read(head.data(), int64_t(head.size()));
    head.resize(size_t(std::max<int64_t>(got, 0)));
  } catch (const std::exception&) {
    head.clear();  // the reader says why the file cannot be read
  }
  return head;
}

// The beginning-of-file record of a BIFF, Lotus or Quattro Pro file.
TContent RecordFile(ByteView head) {
  if (!head.Has(0, 6)) return TContent::Unknown;
  // The first six bytes are read as three 16-bit fields: record type, record length and version.
  const uint16_t type = head.U16(0), length = head.U16(2), version = head.U16(4);
  if ((type == 0x0009 || type == 0x0209 || type == 0x0409 || type == 0x0809) && length >= 4 && length <= 20)
    return TContent::ExcelBinary;
  if (type == 0x0000 && length == 2) {
    switch (version) {
      case 0x0404: case 0x0405: case 0x0406: return TContent::Lotus;
      case 0x0101: case 0x5120: case 0x0102: case 0x5121: case 0x0A0B: case 0x1001: case 0x1002: case 0x1007:
        return TContent::Quattro;
      default: return TContent::Unknown;
    }
  }
  if (type == 0x0000 && length == 26 && ((version >= 0x1000 && version <= 0x1005) || version == 0x8007))
    return TContent::Lotus;
  if (type == 0x00FF && length == 2 && version >= 0x0404 && version <= 0x0406) return TContent::Lotus;  // Works
  return TContent::Unknown;
}

bool Contains(std::string_view text, std::string_view what) { return text.find(what) != std::string_view::npos; }

// Web pages and separated text: printable text whose markup or first line
// tells.
TContent TextFile(ByteView head) {
  std::string text;
  size_t start = 0;
  // A UTF-16 byte order mark: each unit with a zero high byte keeps its low byte, and any other
  // unit becomes 'x', so non-ASCII characters count as printable. For example, bytes FF FE 61 00
  // 09 00 give "a\t". An odd last byte is dropped.
  if (head.size() >= 2 && head.U8(0) == 0xFF && head.U8(1) == 0xFE) {
    // UTF-16 (what spreadsheets write as "Unicode text"): the low bytes.
    for (size_t i = 2; i + 1 < head.size(); i += 2) text += head.U8(i + 1) == 0 ? char(head.U8(i)) : 'x';
  } else {
    if (head.size() >= 3 && head.U8(0) == 0xEF && head.U8(1) == 0xBB && head.U8(2) == 0xBF) start = 3;
    text.assign(head.Chars(start, head.size() - start));
  }
  if (text.empty()) return TContent::Unknown;
  // A single control byte other than tab, line feed, carriage return or form feed (a NUL, say)
  // marks the head as binary. Bytes at or above 0x80 pass.
  for (const char c : text) {
    const uint8_t b = uint8_t(c);
    if (b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != '\f') return TContent::Unknown;
  }
  const std::string lower = LowerAscii(text);
  const size_t first = lower.find_first_not_of(" \t\r\n\f");
  // Markup is told by the first non-blank character being '<'. A flat OpenDocument file needs both
  // the root element and the spreadsheet type.
  if (first != std::string::npos && lower[first] == '<') {
    // Markup is never separated text.
    if (Contains(lower, "<office:document") && Contains(lower, "opendocument.spreadsheet"))
      return TContent::OpenDocument;  // a flat OpenDocument spreadsheet
    if (Contains(lower, "urn:schemas-microsoft-com:office:spreadsheet")) return TContent::XmlSpreadsheet;
    if (Contains(lower, "<html") || Contains(lower, "<table>") || Contains(lower, "<table ") ||
        Contains(lower, "<!doctype html"))
      return TContent::WebPage;
    return TContent::Unknown;
  }
  // Only the first line is looked at, or the whole head when it holds no line feed, and a tab wins
  // over a comma: "a,b\tc" is tab-separated.
  const std::string_view line = std::string_view(text).substr(0, text.find('\n'));
  if (Contains(line, "\t")) return TContent::TabText;
  if (Contains(line, ",")) return TContent::CommaText;
  return TContent::Unknown;
}

TContent ZipPackage(const std::string& fileName) {
  try {
    TFileStream stream(fileName);
    TZipArchive zip;
    zip.ReadFromStream(stream);
    if (zip.Count() == 0) return TContent::Unknown;
    if (zip.IndexOfFile("xl/workbook.xml") >= 0 || zip.IndexOfFile("xl/workbook.bin") >= 0)
      return TContent::ExcelPackage;
    if (zip.IndexOfFile("content.xml") >= 0) return TContent::OpenDocument;
    // A workbook part elsewhere: the content types name it.
    const int types = zip.IndexOfFile("[Content_Types].xml");
    // Content types above 1 MiB (1048576 bytes) are not extracted, which bounds the memory this
    // check can take.
    if (types >= 0 && zip.ContentSize(types) <= (int64_t(1) << 20)) {
      std::string text;
      zip.ExtractFile(types, text);
      if (Contains(text, "spreadsheetml.sheet.main") || Contains(text, "ms-excel.sheet.binary.macroEnabled.main") ||
          Contains(text, "ms-excel.sheet.macroEnabled.main") || Contains(text, "spreadsheetml.template.main"))
        return TContent::ExcelPackage;
    }
  } catch (const std::exception&) {
    // An archive we cannot read tells nothing.
  }
  return TContent::Unknown;
}

TContent CompoundDocument(const std::string& fileName) {
  try {
    const std::shared_ptr<IStorage> root = StgOpenStorage(fileName);
    IEnumSTATSTG elements = root->EnumElements();
    elements.Reset();
    STATSTG element;
    TContent found = TContent::Unknown;
    while (elements.Next(element)) {
      if (element.type != STGTY_STREAM) continue;
      // Stream names are compared upper-cased, so their case does not matter; storages are
      // skipped.
      const WideString name = UpperAscii(element.pwcsName);
      if (name == u"WORKBOOK" || name == u"BOOK") return TContent::ExcelBinary;
      // A workbook stream returns at once. Otherwise ENCRYPTIONINFO outranks a "_MAIN" stream
      // whichever comes first, since Quattro is taken only while nothing else has been found.
      if (name == u"ENCRYPTIONINFO") found = TContent::ExcelPackage;
      else if (name.find(u"_MAIN") != WideString::npos && found == TContent::Unknown) found = TContent::Quattro;
    }
    return found;
  } catch (const std::exception&) {
    return TContent::Unknown;
  }
}

}  // namespace

TContent SniffContent(const std::string& fileName, bool lookIntoZip, bool lookIntoCompound) {
  const std::vector<uint8_t> bytes = ReadHead(fileName);
  const ByteView head(bytes);
  if (IsStorageData(bytes)) return lookIntoCompound ? CompoundDocument(fileName) : TContent::Unknown;
  // "PK" with 3,4 opens a local file header, and with 5,6 the end record that an empty archive
  // begins with.
  if (head.Has(0, 4) && head.U8(0) == 'P' && head.U8(1) == 'K' &&
      ((head.U8(2) == 3 && head.U8(3) == 4) || (head.U8(2) == 5 && head.U8(3) == 6)))
    return lookIntoZip ? ZipPackage(fileName) : TContent::Unknown;
  const TContent record = RecordFile(head);
  if (record != TContent::Unknown) return record;
  return TextFile(head);
}

// Returns nullptr for Unknown and for every content that is read as a spreadsheet.
const char* NotSpreadsheetText(TContent content) {
  switch (content) {
    case TContent::WebPage: return "The file is a web page (HTML), not a spreadsheet.";
    case TContent::TabText: return "The file is tab-separated text, not a spreadsheet.";
    case TContent::CommaText: return "The file is comma-separated text, not a spreadsheet.";
    case TContent::XmlSpreadsheet: return "The file is an Excel XML spreadsheet (XML Spreadsheet 2003), which is not read.";
    default: return nullptr;
  }
}

}  // namespace gridlark
