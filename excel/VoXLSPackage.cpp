// The OOXML package reader: opening the package (or refusing an encrypted
// one), the order in which its parts are read, the sheet list and how each
// sheet finds its worksheet part, shared strings, defined names, styles and
// the document properties.
#include <algorithm>

#include "container/OleStorage.h"
#include "container/VoxXML.h"
#include "container/VoxZipFile.h"
#include "excel/VoXLSParts.h"
#include "container/VoxXMLScan.h"
#include "platform/NumberText.h"
#include "platform/Streams.h"

namespace gridlark {
namespace {

// Element names are compared exactly; these parts are read with and without
// the "x:" prefix some producers write.
bool IsName(std::string_view name, std::string_view plain) {
  return name == plain || (name.size() == plain.size() + 2 && name.starts_with("x:") && name.substr(2) == plain);
}

bool IsAnyOf(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::string Decimal(int64_t n) { return std::to_string(n); }

// The value of an attribute as an integer; the fallback when it is absent
// or no integer.
int32_t IntAttribute(const TVoXMLItem& item, std::string_view name, int32_t fallback) {
  WideString text;
  int32_t value;
  return item.FindAttribute(name, text) && TryStrToInt(Trim(text), value) ? value : fallback;
}

}  // namespace

void DecodeXStringEscapes(WideString& Text) {
  size_t at = Text.find(u"_x");
  if (at == WideString::npos) return;
  const auto hex = [](char16_t c) -> int {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
  };
  WideString out(Text, 0, at);
  size_t i = at;
  while (i < Text.size()) {
    if (Text[i] == u'_' && i + 6 < Text.size() && Text[i + 1] == u'x' && Text[i + 6] == u'_') {
      int value = 0;
      bool ok = true;
      for (size_t k = 2; k < 6 && ok; ++k) {
        const int d = hex(Text[i + k]);
        ok = d >= 0;
        value = value * 16 + d;
      }
      if (ok) {
        out.push_back(char16_t(value));
        i += 7;
        continue;
      }
    }
    out.push_back(Text[i++]);
  }
  Text = std::move(out);
}

TMSExcelX::TMSExcelX() { Version = evExcel12; }

void TMSExcelX::Load() {
  TCustomMSExcel::Load();
  Encrypted = false;
  SetDate1904(false);
  FormulaTexts.clear();
  DefinedNameFormulas.clear();
  Fonts.clear();
}

void TMSExcelX::LoadFromFile(const std::string& Name) {
  TSpreadSheetFile::LoadFromFile(Name);
  const std::string ext = UpperAscii(ExtractFileExt(FileName));
  Version = (ext == ".XLSB" || ext == ".XLTB" || ext == ".XLAB") ? evExcel12Bin : evExcel12;
  if (StgIsStorageFile(FileName)) {
    // Excel keeps an encrypted package inside a compound document.
    CheckEncryptedPackage(*StgOpenStorage(FileName));
    return;
  }
  TFileStream stream(FileName);
  stream.SetPosition(0);
  ReadStream(stream);
}

void TMSExcelX::CheckEncryptedPackage(const IStorage& Root) {
  // A compound document without the encryption header is no package (an
  // .xls workbook under a package's name, say): say so rather than show an
  // empty sheet.
  if (!Root.OpenStream(u"EncryptionInfo")) throw EVoxFileFormatException(msg::InvalidFileFormat);
  Encrypted = true;
  RequestPassword();
  throw EVoxUnknownEncryptionException(msg::UnknownEncryption);
}

void TMSExcelX::ReadStream(TStream& Stream) {
  TCustomMSExcel::ReadStream(Stream);
  SummaryInformation.Clear();
  AddBuiltInFormats();
  // The archive and what the parts share live for this call only.
  TPackageLoad load(*this);
  load.Archive.ReadFromStream(Stream);
  // Not a ZIP archive at all (or an empty one): no package to show.
  if (load.Archive.Count() == 0) throw EVoxFileFormatException(msg::InvalidFileFormat);
  load.FindWorkbookPart();
  if (HasParseItem(ipiSummaryInformation)) {
    load.ReadSummary("docProps/app.xml");
    load.ReadSummary("docProps/core.xml");
  }
  if (HasParseItem(ipiText)) {
    load.ReadSheetList();
    load.ReadSharedStrings();
    if (Version != evExcel12Bin) load.ReadDefinedNames();
    load.ReadStyles();
    load.ReadSheets();
  }
  if (HasParseItem(ipiComments)) {
    if (!HasParseItem(ipiText)) load.ReadSheetList();
    load.ReadComments();
  }
  if (HasParseItem(ipiVBA)) load.ReadVBAPart();
}

void ParsePart(const TZipArchive& Zip, std::string_view PartName, TVoXMLEngine& Engine) {
  std::string data;
  const int index = Zip.IndexOfFile(PartName);
  // Sized up before it is inflated: a part too large for a tree is refused
  // without being read.
  if (index >= 0) Engine.CheckDocumentSize(Zip.ContentSize(index));
  if (index >= 0) Zip.ExtractFile(index, data);
  Engine.ParseXML(data);
}

// ---------------------------------------------------------------------------
// Where the workbook part is

void TMSExcelX::TPackageLoad::FindWorkbookPart() {
  // The parts say whether the package holds XML or binary parts, whatever
  // its name says; a package of OpenDocument parts is none of ours.
  TExcelVersion& version = Reader.Version;
  const bool xml = Archive.IndexOfFile("xl/workbook.xml") >= 0;
  const bool binary = Archive.IndexOfFile("xl/workbook.bin") >= 0;
  if (version == evExcel12Bin && xml && !binary) version = evExcel12;
  else if (version == evExcel12 && binary && !xml) version = evExcel12Bin;
  else if (!xml && !binary && Archive.IndexOfFile("content.xml") >= 0 && Archive.IndexOfFile("_rels/.rels") < 0)
    throw EVoxFileFormatException(msg::InvalidFileFormat);
  Base = "xl/";
  WorkbookPart = version == evExcel12Bin ? "xl/workbook.bin" : "xl/workbook.xml";
  if (version == evExcel12Bin || Archive.IndexOfFile(WorkbookPart) >= 0) return;
  // Some producers put the workbook elsewhere; the package relationships
  // name it as the office document.
  std::string target;
  TVoXMLEngine engine;
  engine.OnTag = [&](TVoXMLEngine&, TVoXMLItem*, const TVoXMLTag& Tag, bool& Accept) {
    if (!SameTextAscii(Tag.Name(), "Relationship")) return;
    Accept = false;
    WideString type, to;
    if (target.empty() && Tag.FindAttribute("Type", type) && Tag.FindAttribute("Target", to) &&
        type.ends_with(u"/officeDocument"))
      target = WideToUtf8(to);
  };
  ParsePart(Archive, "_rels/.rels", engine);
  if (!target.empty() && target.front() == '/') target.erase(0, 1);
  if (target.empty() || Archive.IndexOfFile(target) < 0) return;
  WorkbookPart = target;
  Base = target.substr(0, target.rfind('/') + 1);
}

// ---------------------------------------------------------------------------
// Document properties

void TMSExcelX::TPackageLoad::ReadSummary(std::string_view PartName) {
  // Each element hands its name and text to the properties as it closes,
  // and leaves the tree.
  const auto take = [this](const TVoXMLItem& item) {
    WideString text(item.ValueText());
    DecodeHtmlEntities(text);
    try {
      Reader.SummaryInformation.SetPropertyByName(AnsiToWide(item.Name), text);
    } catch (const std::exception&) {
      // A date the calendar lacks loses that property only.
    }
  };
  TVoXMLEngine engine;
  engine.OnAfterTag = [&](TVoXMLEngine&, TVoXMLItem*& Node, bool&) {
    take(*Node);
    if (Node->Parent) TVoXMLItem::Free(Node);
  };
  ParsePart(Archive, PartName, engine);
}

// ---------------------------------------------------------------------------
// Sheet list

void TMSExcelX::TPackageLoad::ReadSheetList() {
  TWideStrings& names = Reader.SheetNames;
  if (Reader.Version == evExcel12Bin) {
    ReadBinaryPart(WorkbookPart);
  } else {
    TVoXMLEngine engine;
    engine.OnTag = [this](TVoXMLEngine&, TVoXMLItem* Parent, const TVoXMLTag& Tag, bool& Accept) {
      SheetListTag(Parent, Tag, Accept);
    };
    ParsePart(Archive, WorkbookPart, engine);
  }
  if (names.Count() == 0) {
    TVoXMLEngine engine;
    engine.OnTag = [this](TVoXMLEngine&, TVoXMLItem* Parent, const TVoXMLTag& Tag, bool& Accept) {
      SheetListTag(Parent, Tag, Accept);
    };
    ParsePart(Archive, "docProps/app.xml", engine);
  }
  if (names.Count() == 0)
    for (int i = 1; i <= 3; ++i) names.Add(kSheetCaptionPrefix + AnsiToWide(Decimal(i)));
}

void TMSExcelX::TPackageLoad::SheetListTag(TVoXMLItem* ParentNode, const TVoXMLTag& Tag, bool& Accept) {
  TWideStrings& names = Reader.SheetNames;
  const std::string_view name = Tag.Name();
  const std::string_view parent = ParentNode->Name;
  if ((name == "sheet" && (parent == "sheets" || parent == "workbook")) ||
      (name == "x:sheet" && (parent == "x:sheets" || parent == "x:workbook"))) {
    WideString sheetName;
    if (!Tag.FindAttribute("name", sheetName)) return;
    // The relationship id: "r:id", or the same attribute under another prefix.
    WideString id;
    TXMLAttributeReader reader(Tag.RawAttributes());
    std::string_view attr, value;
    while (reader.Next(attr, value)) {
      if (attr == "r:id" || (attr.ends_with(":id") && attr.size() > 3)) {
        Tag.FindAttribute(attr, id);
        break;
      }
    }
    if (names.Count() < kMaxStoreSheets) names.Add(u"!" + id + u"!=" + sheetName);
    Accept = false;
    return;
  }
  if ((name == "name" && parent == "sheet") || (name == "vt:lpstr" && parent == "vt:vector")) {
    WideString text = Tag.Value();
    DecodeHtmlEntities(text);
    if (names.Count() < kMaxStoreSheets) names.Add(text);
    Accept = false;
    return;
  }
  if (IsName(name, "workbookPr")) {
    // Workbooks in the 1904 date system count their serials from 1904-01-01.
    WideString flag;
    if (Tag.FindAttribute("date1904", flag)) {
      flag = Trim(flag);
      Reader.SetDate1904(flag == u"1" || SameTextAscii(flag, u"true"));
    }
    Accept = false;
    return;
  }
  Accept = IsAnyOf(name, {"workbook", "x:workbook", "sheets", "x:sheets", "sheet", "x:sheet", "Properties",
                          "TitlesOfParts", "vt:vector"});
}

// ---------------------------------------------------------------------------
// Shared strings

void TMSExcelX::TPackageLoad::ReadSharedStrings() {
  if (Reader.Version == evExcel12Bin) {
    ReadBinaryPart(Base + "sharedStrings.bin");
    return;
  }
  // One entry per item, also for an item without text, so that the indexes
  // of the cells keep pointing at their own strings. The text of an item is
  // its texts joined exactly as written, white space included, in plain
  // items and in runs; phonetic runs and run properties are passed over.
  struct Parser {
    TMSExcelX& x;
    std::vector<Variant>& values;
    TPartText decoder;
    WideString item;  // the text of the item being read
    enum Kind : uint8_t { kItem, kRun, kText, kRoot };
    std::vector<Kind> stack;
    bool escapes = false;  // the item's text may hold "_x" escapes
    void Declaration(std::string_view attributes) {
      TXMLAttributeReader reader(attributes);
      std::string_view name, value;
      while (reader.Next(name, value)) {
        if (name != "encoding") continue;
        const WideString encoding = UnquoteAttributeValue(AnsiToWide(value));
        decoder.Ansi = !encoding.empty() && !SameTextAscii(encoding, u"utf-8");
      }
    }
    bool Tag(std::string_view name, std::string_view attributes, bool& collect) {
      return SharedStringTag(name, attributes, collect);
    }
    void AfterTag(std::string_view text) { SharedStringAfterTag(text); }
    // A plain item, <si><t>text</t></si>, at once.
    bool ShortValueAllowed(std::string_view& open, std::string_view& close) const {
      open = "<t>";
      close = "</t></si>";
      return x.QuickScan && !stack.empty() && stack.back() == kItem;
    }
    // Plain items, <si><t>text</t></si> with any attributes and blanks
    // between the elements, and empty ones, one after the other; anything
    // else goes the step-by-step way. A zero byte follows End (see
    // TPartScanner), so bytes are matched up to the first mismatch.
    const char* Elements(const char* at, const char* end, int64_t& depth) {
      using Scanner = TPartScanner<Parser>;
      if (!x.QuickScan || stack.empty() || depth + 4 >= Scanner::kMaxDepth) return at;
      const auto unprefixed = Scanner::Unprefixed;
      const auto skipText = Scanner::SkipText;
      const auto pastEndTag = Scanner::PastEndTag;
      const char* p = at;
      for (;;) {
        const char* n = unprefixed(p + 1);
        if (n[0] != 's' || n[1] != 'i' || Scanner::IsNameByte(n[2])) return p;
        const char* gt = Scanner::TagEnd(n + 2, end);
        if (!gt) return p;
        std::string_view text;
        const char* next;
        if (gt > n + 2 && gt[-1] == '/') {
          next = gt + 1;
        } else {
          const char* q = skipText(gt + 1);
          if (*q == 0 || q[1] == '/') return p;
          const char* t = unprefixed(q + 1);
          if (t[0] != 't' || Scanner::IsNameByte(t[1])) return p;
          const char* tagEnd = t[1] == '>' ? t + 1 : Scanner::TagEnd(t + 1, end);
          if (!tagEnd) return p;
          if (tagEnd[-1] != '/') {
            const char* from = tagEnd + 1;
            q = skipText(from);
            if (*q == 0 || q[1] != '/') return p;
            text = std::string_view(from, size_t(q - from));
            tagEnd = pastEndTag(q);
            if (!tagEnd) return p;
            --tagEnd;
          }
          q = skipText(tagEnd + 1);
          if (*q == 0 || q[1] != '/') return p;
          next = pastEndTag(q);
          if (!next) return p;
        }
        item.clear();
        escapes = decoder.AppendDecoded(text, item);
        EndItem();
        p = skipText(next);
        if (*p == 0) return p;
      }
    }
    void ShortValue(std::string_view text) {
      stack.push_back(kText);
      SharedStringAfterTag(text);
      SharedStringAfterTag({});
    }
    bool SharedStringTag(std::string_view name, std::string_view, bool& collect) {
      if (stack.empty()) {
        stack.push_back(kRoot);
        return true;
      }
      if (IsName(name, "si") || IsName(name, "sstItem")) {
        item.clear();
        escapes = false;
        stack.push_back(kItem);
      } else if (IsName(name, "r")) {
        stack.push_back(kRun);
      } else if (IsName(name, "t") && (stack.back() == kItem || stack.back() == kRun)) {
        collect = true;
        stack.push_back(kText);
      } else {
        return false;
      }
      return true;
    }
    void SharedStringAfterTag(std::string_view text) {
      if (stack.empty()) return;
      const Kind kind = stack.back();
      stack.pop_back();
      if (kind == kText) {
        escapes |= decoder.AppendDecoded(text, item);
      } else if (kind == kItem) {
        EndItem();
      }
    }
    // The item is complete.
    void EndItem() {
      if (escapes) DecodeXStringEscapes(item);
      x.SharedStrings.Add(item);
      values.emplace_back(WideStringView(item));
      item.clear();
      escapes = false;
    }
  } parser{Reader, SharedValues, {}, {}, {}, false};
  // The part is streamed, so that memory follows the strings it holds, not
  // its markup; its CRC is checked as its last byte is read.
  const int index = Archive.IndexOfFile(Base + "sharedStrings.xml");
  if (index < 0) return;
  TZipEntryStream content(Archive, index);
  content.ReadAhead();
  TPartScanner<Parser>(parser, content, content.Size()).Run();
  content.Finish();
}

// ---------------------------------------------------------------------------
// Defined names

void TMSExcelX::TPackageLoad::ReadDefinedNames() {
  TVoXMLEngine engine;
  engine.OnTag = [this](TVoXMLEngine&, TVoXMLItem* Parent, const TVoXMLTag& Tag, bool& Accept) {
    const std::string_view name = Tag.Name();
    if (IsName(name, "definedName") && IsName(Parent->Name, "definedNames")) {
      WideString text;
      if (Tag.FindAttribute("name", text)) {
        TXLSName& entry = Reader.DefinedNames.emplace_back();
        entry.Name = text;
        WideString formula = Tag.Value();
        DecodeHtmlEntities(formula);
        Reader.DefinedNameFormulas.push_back(std::move(formula));
      }
      Accept = false;
      return;
    }
    Accept = IsName(name, "workbook") || IsName(name, "definedNames");
  };
  ParsePart(Archive, WorkbookPart, engine);
}

// ---------------------------------------------------------------------------
// Styles

namespace {

// The alignment code (as BIFF numbers them) of a cell format's alignment
// element; 0 (general) without one.
int32_t HorizontalAlignment(const TVoXMLItem& Xf) {
  static constexpr std::string_view kCodes[] = {"general", "left",    "center",           "right",
                                                "fill",    "justify", "centerContinuous", "distributed"};
  for (const auto& child : Xf.Items) {
    std::string_view name = child->Name;
    if (name.starts_with("x:")) name.remove_prefix(2);
    if (name != "alignment") continue;
    WideString value;
    if (!child->FindAttribute("horizontal", value)) return 0;
    const std::string text = WideToAnsi(value);
    for (size_t i = 0; i < std::size(kCodes); ++i)
      if (text == kCodes[i]) return int32_t(i);
  }
  return 0;
}

}  // namespace

void TMSExcelX::TPackageLoad::ReadStyles() {
  if (Reader.Version == evExcel12Bin) {
    ReadBinaryPart(Base + "styles.bin");
    return;
  }
  // Fonts, number formats and cell formats (not the style formats) are
  // taken as they close, in document order: the n-th cell format is the
  // style index n of the cells. Other branches are never built.
  const auto plain = [](std::string_view n) { return n.starts_with("x:") ? n.substr(2) : n; };
  TVoXMLEngine engine;
  engine.OnTag = [&](TVoXMLEngine&, TVoXMLItem* Parent, const TVoXMLTag& Tag, bool& Accept) {
    const std::string_view name = plain(Tag.Name());
    Accept = plain(Parent->Name) == "font" ||
             IsAnyOf(name, {"styleSheet", "numFmts", "numFmt", "fonts", "font", "cellXfs", "xf"}) ||
             (name == "alignment" && plain(Parent->Name) == "xf");
  };
  // Excel allows 64,000 cell formats and 512 fonts; more than this is no
  // workbook's.
  constexpr size_t kMaxFormats = size_t(1) << 20;
  TMSExcelX& x = Reader;
  engine.OnAfterTag = [&](TVoXMLEngine&, TVoXMLItem*& Node, bool&) {
    if (!Node->Parent) return;
    const std::string_view name = plain(Node->Name);
    const std::string_view parent = plain(Node->Parent->Name);
    if (name == "font" && parent == "fonts") {
      if (x.Fonts.size() < kMaxFormats) {
        TXLSXFont& font = x.Fonts.emplace_back();
        for (const auto& child : Node->Items) {
          const std::string_view c = plain(child->Name);
          if (c == "name") child->FindAttribute("val", font.Name);
          else if (c == "sz") font.Size = IntAttribute(*child, "val", 0);
          else if (c == "b") font.Bold = true;
          else if (c == "i") font.Italic = true;
          else if (c == "u" || c == "underline") font.Underline = true;
          else if (c == "strike") font.StrikeOut = true;
          else if (c == "color") font.ColorIndex = IntAttribute(*child, "indexed", -1);
        }
      }
    } else if (name == "xf" && parent == "cellXfs") {
      if (x.XFList.size() < kMaxFormats)
        x.AddFormat(false, "", IntAttribute(*Node, "numFmtId", 0), IntAttribute(*Node, "fontId", 0),
                  HorizontalAlignment(*Node), 0);
    } else if (name == "numFmt" && parent == "numFmts") {
      WideString code;
      Node->FindAttribute("formatCode", code);
      x.AddFormat(true, WideToAnsi(code), IntAttribute(*Node, "numFmtId", 0), 0, -1, 0);
      x.DefineFormatCode(IntAttribute(*Node, "numFmtId", 0), code);
    } else {
      return;
    }
    TVoXMLItem::Free(Node);
  };
  ParsePart(Archive, Base + "styles.xml", engine);
}

// ---------------------------------------------------------------------------
// The sheet loop

std::string TRelationships::Target(const TZipArchive& Zip, const std::string& WorkbookPart, const WideString& Id) {
  if (!read_) {
    // Read once per load, not once per sheet.
    read_ = true;
    const size_t slash = WorkbookPart.rfind('/') + 1;
    const std::string relsPart = WorkbookPart.substr(0, slash) + "_rels/" + WorkbookPart.substr(slash) + ".rels";
    TVoXMLEngine engine;
    engine.OnTag = [this](TVoXMLEngine&, TVoXMLItem* Parent, const TVoXMLTag& Tag, bool& Accept) {
      if (!SameTextAscii(Tag.Name(), "Relationship")) return;
      Accept = false;
      WideString id, target;
      if (!SameTextAscii(Parent->Name, "Relationships") || !Tag.FindAttribute("Id", id)) return;
      Tag.FindAttribute("Target", target);
      std::string path = WideToUtf8(target);
      if (!path.empty() && path.front() == '/') path.erase(0, 1);
      targets_.emplace(UpperAscii(id), std::move(path));  // the first of equal ids wins
    };
    ParsePart(Zip, relsPart, engine);
  }
  const auto it = targets_.find(UpperAscii(Id));
  return it == targets_.end() ? std::string() : it->second;
}

int TMSExcelX::TPackageLoad::WorksheetEntry(int32_t SheetNo) {
  const WideString& caption = Reader.SheetNames.Get(SheetNo);
  WideString id;
  if (!caption.empty() && caption[0] == u'!') {
    const size_t p = caption.find(u"!=");
    if (p != WideString::npos && p > 0) id = caption.substr(1, p - 1);
  }
  const std::string number = Decimal(int64_t(SheetNo) + 1);
  const std::string part =
      id.empty() ? Base + "worksheets/sheet" + number + ".xml" : Relationships.Target(Archive, WorkbookPart, id);
  if (Reader.Version == evExcel12Bin) return BinaryWorksheetEntry(SheetNo, id.empty() ? std::string() : part);
  int entry = Archive.IndexOfFile(part);
  if (entry < 0 && !part.starts_with(Base)) entry = Archive.IndexOfFile(Base + part);
  if (entry < 0) entry = Archive.IndexOfFile(Base + "sheet" + number + ".xml");
  return entry;
}

void TMSExcelX::TPackageLoad::ReadSheets() {
  TMSExcelX& x = Reader;
  const int count = x.SheetNames.Count();
  // A part is read once, for the first sheet that names it: a file whose
  // sheets all name one large part must not make us read it again and again.
  std::vector<bool> partRead(size_t(Archive.Count()));
  for (int i = 0; i < count; ++i) {
    WideString caption = x.SheetNames.Get(i);
    if (!caption.empty() && caption[0] == u'!') {
      const size_t p = caption.find(u"!=");
      if (p != WideString::npos && p > 0) caption.erase(0, p + 2);
    }
    bool skip = false;
    if (x.OnSheet) x.OnSheet(&x, caption, i, skip);
    if (skip) continue;
    x.CurrentSheet = i;
    const int entry = WorksheetEntry(i);
    if (entry < 0 || partRead[size_t(entry)]) continue;
    partRead[size_t(entry)] = true;
    if (x.Version == evExcel12Bin)
      ReadBinaryWorksheet(i, entry);
    else
      ReadWorksheet(i, entry);
  }
}

}  // namespace gridlark
