// What a file is, by its bytes rather than its name: the beginning-of-file
// records of the record formats, the parts of a ZIP package, the streams of
// a compound document, and web pages and text files that are no
// spreadsheet at all.
#pragma once

#include <cstdint>
#include <string>

namespace gridlark {

enum class TContent : uint8_t {
  Unknown,       // nothing the bytes tell for sure
  ExcelBinary,   // a BIFF record file, or a compound document with a "Workbook" or "Book" stream
  ExcelPackage,  // an OOXML spreadsheet package (XML or binary parts), or an encrypted one
  Lotus,         // a Lotus 1-2-3 or Works worksheet
  Quattro,       // a Quattro Pro record file or notebook
  OpenDocument,  // a package with content.xml
  WebPage,       // HTML
  TabText,       // tab-separated text
  CommaText,     // comma-separated text
  XmlSpreadsheet,  // Excel's XML Spreadsheet 2003
};

// What the file holds. ZIP archives and compound documents are only looked
// into (which reads the whole file) when asked; otherwise they are Unknown.
TContent SniffContent(const std::string& fileName, bool lookIntoZip, bool lookIntoCompound);

// The page's heading for a file that is no spreadsheet; nullptr for the
// spreadsheet families.
const char* NotSpreadsheetText(TContent content);

}  // namespace gridlark
