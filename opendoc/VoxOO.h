// OpenDocument spreadsheets (.ods, and the flat .fods form): a ZIP package
// whose content.xml holds every sheet as a table element. The reader scans
// content.xml once, streamed from the archive: the automatic styles give
// the cells' alignment, the tables give sheets and cells. A cell's value is
// the text it displays, typed by its value type; nothing is converted.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "container/Vox_Sum.h"
#include "model/VoCells.h"

namespace gridlark {

// An automatic style of content.xml.
class TVoxOOStyle : public TPersistent {
 public:
  std::string StyleName;
  std::string StyleFamily;
  TVoxOOStyle* StyleParent = nullptr;  // not owned

  void Assign(const TPersistent& Source) override;
  const char* ClassName() const override { return "TVoxOOStyle"; }
};

// Face, size, colour and emphasis of a text style.
struct TVoxOOFont {
  std::string Name;
  int32_t Size = 0;
  int32_t Color = 0;
  bool Bold = false, Italic = false, Underline = false;
};

// A style of the "text" or "paragraph" family.
class TVoxOOStyleText : public TVoxOOStyle {
 public:
  TVoxOOFont TextFont;
  int32_t Color = 16777215;
  TAlignment Alignment = taLeftJustify;

  void Assign(const TPersistent& Source) override;
  const char* ClassName() const override { return "TVoxOOStyleText"; }
};

struct TVoxRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// A style of the "graphic" family.
class TVoxOOStyleGraphic : public TVoxOOStyle {
 public:
  TVoxRect ClipRect;

  void Assign(const TPersistent& Source) override;
  const char* ClassName() const override { return "TVoxOOStyleGraphic"; }
};

// A list style (text:list-style).
class TVoxOOStyleNumList : public TVoxOOStyle {
 public:
  std::string NumPrefix;
  std::string NumSufix;
  std::string NumFormat;
  int32_t SpaceBefore = 0;
  std::string BulletChar = "\x07";

  void Assign(const TPersistent& Source) override;
  const char* ClassName() const override { return "TVoxOOStyleNumList"; }
};

// The automatic styles of the last load, in document order; owned.
class TVoxOOStyles {
 public:
  int Count() const { return int(items_.size()); }
  // Raises EListError outside 0..Count()-1.
  TVoxOOStyle& Items(int Index) const;
  TVoxOOStyle& Add(std::unique_ptr<TVoxOOStyle> Style);
  // Frees every style, last first.
  void Clear();
  // The first style named exactly Name, or nullptr.
  TVoxOOStyle* FindStyle(std::string_view Name) const;

 private:
  std::vector<std::unique_ptr<TVoxOOStyle>> items_;
};

class TVoxOpenOfficeSpreadsheet : public TSpreadSheetFile {
 public:
  TVoxOpenOfficeSpreadsheet();
  ~TVoxOpenOfficeSpreadsheet() override;

  // When 0 or more, the tables after the one with this index are not read.
  int32_t SheetIndex = -1;
  // Only cleared: this reader reads no document properties.
  TVoxSummaryInformation SummaryInformation;
  TVoxOOStyles Styles;

  // The base Load, then empty properties and styles, SheetIndex -1.
  void Load() override;
  void LoadFromFile(const std::string& FileName) override;
  // Reads a package from position 0 of the stream, or a flat document
  // (.fods) when the stream is XML. Anything else, or a package without
  // content.xml, loads as a workbook without sheets.
  void ReadStream(TStream& Stream) override;

 private:
  class TContentParser;
};

}  // namespace gridlark
