// The inside of the package reader (TMSExcelX), for its implementation files
// only: one load of a package, holding the archive and what the parts share,
// and the parsers of the parts, each holding the state of its own pass.
//
// A load is made by ReadStream and lives for that call. The parsers are
// nested in it so that they reach the reader's protected services (the
// record guard, progress reports, the date system); what they find goes
// into the reader's tables and out through its events.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "container/VoxZipFile.h"
#include "excel/VoXLS.h"

namespace gridlark {

class TVoXMLEngine;
class TVoXMLItem;
class TVoXMLTag;

// Parses the part PartName of Zip into Engine; a missing part reads as an
// empty document.
void ParsePart(const TZipArchive& Zip, std::string_view PartName, TVoXMLEngine& Engine);

// Texts as they stand in a streamed XML part: UTF-8, or the code page the
// part declares.
class TPartText {
 public:
  // The part declares an encoding other than UTF-8.
  bool Ansi = false;

  WideString Decode(std::string_view Raw) const;
  void Append(std::string_view Raw, WideString& Out) const;
  // The text with its references decoded (DecodeHtmlEntities); false when
  // what it adds holds no "_x" escape for DecodeXStringEscapes.
  bool AppendDecoded(std::string_view Raw, WideString& Out);

 private:
  WideString piece_;  // a text being decoded
};

// The relationships of the workbook part: relationship id to target, read
// when first asked for.
class TRelationships {
 public:
  // The part the relationship Id names (letter case ignored), without a
  // leading "/"; empty when there is none.
  std::string Target(const TZipArchive& Zip, const std::string& WorkbookPart, const WideString& Id);

 private:
  bool read_ = false;
  std::unordered_map<WideString, std::string> targets_;
};

// One load of a package, a local of ReadStream: the archive and what the
// parts share. Its functions read the parts into the reader's tables.
struct TMSExcelX::TPackageLoad {
  explicit TPackageLoad(TMSExcelX& R) : Reader(R) {}

  TMSExcelX& Reader;
  TZipArchive Archive;
  // Folder of the workbook part ("xl/" in every ordinary package), and the
  // part itself.
  std::string Base;
  std::string WorkbookPart;
  TRelationships Relationships;
  // SharedStrings as cell values, each sharing its text with every cell
  // showing it.
  std::vector<Variant> SharedValues;

  // The parts, in the order ReadStream reads them (VoXLSPackage.cpp).
  void FindWorkbookPart();
  void ReadSummary(std::string_view PartName);
  void ReadSheetList();
  void ReadSharedStrings();
  void ReadDefinedNames();
  void ReadStyles();
  void ReadSheets();
  // A start tag of the workbook part or of the document properties: the
  // sheet list's entries and the date system.
  void SheetListTag(TVoXMLItem* ParentNode, const TVoXMLTag& Tag, bool& Accept);
  // The worksheet part of sheet SheetNo, or -1.
  int WorksheetEntry(int32_t SheetNo);

  // One XML worksheet (VoXLSWorksheet.cpp).
  class TWorksheetParser;
  void ReadWorksheet(int32_t SheetNo, int Entry);

  // Binary parts (VoXLSBinary.cpp): a record stream read by a parser that
  // lives for one part.
  class TBinaryPart;
  void ReadBinaryPart(std::string_view PartName);
  // The entry of sheet SheetNo's worksheet part: Target, the part its
  // relationship names, or the numbered part when the workbook gave no
  // relationship; -1 when there is none.
  int BinaryWorksheetEntry(int32_t SheetNo, const std::string& Target) const;
  // Reads the worksheet part at Entry as sheet SheetNo.
  void ReadBinaryWorksheet(int32_t SheetNo, int Entry);

  // The optional parts (VoXLSComments.cpp): each sheet's comments part,
  // found through the sheet's relationships, and the VBA project.
  void ReadComments();
  void ReadVBAPart();
};

}  // namespace gridlark
