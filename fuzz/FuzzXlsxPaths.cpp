// The quick paths of the .xlsx worksheet and shared-string scans against the
// step-by-step path: the input is the worksheet and the shared strings of a
// small package, read both ways; any difference in the cells or in the
// error aborts.
#include <cstdlib>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "excel/VoXLS.h"
#include "platform/Streams.h"

using namespace gridlark;

namespace {

// The cells of every sheet as text, with the error that ended the load.
std::string Load(const std::string& package, bool quick) {
  TMSExcelX x;
  x.QuickScan = quick;
  x.Range.LastRow = 4096;
  x.Range.LastCol = 1024;
  std::string out;
  try {
    TSpanStream stream(std::span(reinterpret_cast<const uint8_t*>(package.data()), package.size()));
    x.LoadFromStream(stream);
  } catch (const std::exception& e) {
    out = std::string("error: ") + e.what() + "\n";
  }
  for (int s = 0; s < x.Sheets.Count(); ++s) {
    const TSpreadSheetCells& cells = x.Sheets.Items(s).Cells;
    out += "sheet " + std::to_string(s) + " " + std::to_string(cells.RowCount) + "x" + std::to_string(cells.ColCount) + "\n";
    for (const TSpreadSheetRow& row : cells.StoredRows())
      for (const auto& e : row.Cols.Entries())
        out += std::to_string(row.Index) + "," + std::to_string(e.Col) + " " + std::to_string(int(e.Cell.CellType)) +
               " " + std::to_string(int(e.Cell.Alignment)) + " " + std::to_string(e.Cell.FormatIndex) + " " +
               WideToUtf8(e.Cell.Value.AsWideString()) + "\n";
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  static const std::string kWorkbook =
      "<workbook><sheets><sheet name=\"A\" r:id=\"rId1\"/></sheets></workbook>";
  static const std::string kRels = "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/>"
                                   "</Relationships>";
  static const std::string kStyles = "<styleSheet><cellXfs><xf numFmtId=\"14\"/><xf numFmtId=\"10\"/></cellXfs>"
                                     "</styleSheet>";
  // The input as the worksheet; then as the shared strings of a worksheet
  // that shows them.
  static const std::string kSheet =
      "<worksheet><sheetData><row><c t=\"s\"><v>0</v></c><c t=\"s\"><v>1</v></c><c t=\"s\"><v>2</v></c>"
      "<c t=\"s\"><v>3</v></c></row></sheetData></worksheet>";
  static const std::string kStrings = "<sst><si><t>a</t></si><si><t xml:space=\"preserve\"> b </t></si></sst>";
  for (const auto& [sheet, strings] : {std::pair<std::string_view, std::string_view>{bytes, kStrings},
                                       std::pair<std::string_view, std::string_view>{kSheet, bytes}}) {
    const std::string package =
        fuzz::StoredZip({{"xl/workbook.xml", kWorkbook}, {"xl/_rels/workbook.xml.rels", kRels}, {"xl/styles.xml", kStyles},
                   {"xl/sharedStrings.xml", strings}, {"xl/worksheets/sheet1.xml", sheet}});
    if (Load(package, true) != Load(package, false)) std::abort();
  }
  return 0;
}
