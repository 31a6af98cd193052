// The optional parts of a package: each sheet's comments part, found
// through the sheet's relationships (XML in .xlsx, records in .xlsb), and
// the VBA project in "vbaProject.bin", read like the VBA storage of an .xls
// file.
#include <algorithm>
#include <unordered_set>

#include "container/OleStorage.h"
#include "container/VoxXML.h"
#include "container/VoxZipFile.h"
#include "excel/VoXLSParts.h"
#include "platform/NumberText.h"

namespace gridlark {
namespace {

// Binary comments part records (numbers as the binary parts count them).
enum : uint32_t {
  kCommentAuthor = 632,
  kBeginComment = 635,
  kEndComment = 636,
  kCommentText = 637,
};

// The name without a namespace prefix.
std::string_view LocalName(std::string_view Name) {
  const size_t colon = Name.find(':');
  return colon == std::string_view::npos ? Name : Name.substr(colon + 1);
}

bool IsLocal(std::string_view Name, std::string_view Local) { return SameTextAscii(LocalName(Name), Local); }

// The part Target names, relative to the folder of the part From (or from
// the package's root when it starts with "/"); "." and ".." steps resolved.
std::string ResolveTarget(std::string_view From, std::string_view Target) {
  std::string path;
  if (!Target.empty() && Target.front() == '/')
    Target.remove_prefix(1);
  else
    path = std::string(From.substr(0, From.rfind('/') + 1));
  std::vector<std::string> steps;
  size_t start = 0;
  const std::string whole = path + std::string(Target);
  while (start <= whole.size()) {
    const size_t slash = std::min(whole.find('/', start), whole.size());
    const std::string_view step(whole.data() + start, slash - start);
    if (step == "..") {
      if (!steps.empty()) steps.pop_back();
    } else if (!step.empty() && step != ".") {
      steps.emplace_back(step);
    }
    start = slash + 1;
  }
  std::string out;
  for (const std::string& s : steps) out += (out.empty() ? "" : "/") + s;
  return out;
}

// The first item named Local (without regard to prefix and letter case) in
// a pre-order walk of the tree below Root, Root included; nullptr for none.
TVoXMLItem* FindLocal(TVoXMLItem* Root, std::string_view Local) {
  std::vector<TVoXMLItem*> pending;
  if (Root) pending.push_back(Root);
  while (!pending.empty()) {
    TVoXMLItem* item = pending.back();
    pending.pop_back();
    if (item->Kind == xkTag && IsLocal(item->Name, Local)) return item;
    for (auto it = item->Items.end(); it != item->Items.begin();) pending.push_back((--it)->get());
  }
  return nullptr;
}

// The text of an element as written (its first piece), references and
// "_x" escapes decoded.
WideString ElementText(const TVoXMLItem& Item) {
  WideString text(Item.Text());
  DecodeHtmlEntities(text);
  DecodeXStringEscapes(text);
  return text;
}

// A binary part's wide string at At: a 32-bit count, then UTF-16 units,
// cut to the units the record holds.
WideString BinaryText(ByteView Record, size_t At) {
  const size_t room = Record.Has(At, 4) ? (Record.size() - At - 4) / 2 : 0;
  const size_t n = std::min<size_t>(Record.U32(At), room);
  WideString out(n, u'\0');
  for (size_t i = 0; i < n; ++i) out[i] = char16_t(Record.U16(At + 4 + 2 * i));
  return out;
}

// Adds a comment as a note and its anchor.
void AddComment(TMSExcelX& X, int32_t SheetNo, int32_t Index, const WideString& Ref, int32_t Row, int32_t Column,
                const WideString& Author, WideString Text) {
  auto note = std::make_unique<TXLNoteSharedObject>();
  note->Id = Index;
  note->SheetIndex = SheetNo;
  note->Row = Row;
  note->Column = Column;
  note->Author = Author;
  note->TextLength = uint32_t(Text.size());
  note->Text = std::move(Text);
  TXLSObjectInSheet& anchor = X.ObjectsInSheet.emplace_back();
  anchor.SheetIndex = SheetNo;
  anchor.Author = Author;
  anchor.PictureId = int32_t(X.SharedObjects.size());
  if (!Ref.empty() && Row >= 0 && Column >= 0) {
    anchor.TopLeft.FirstRow = anchor.TopLeft.LastRow = Row + 1;
    anchor.TopLeft.FirstCol = anchor.TopLeft.LastCol = Column + 1;
  }
  X.SharedObjects.push_back(std::move(note));
}

// The comments of sheet SheetNo in the XML part at Entry.
void ReadCommentsXml(TMSExcelX& X, const TZipArchive& Zip, int32_t SheetNo, int Entry) {
  // Only the elements that carry authors, cells and texts become items.
  TVoXMLEngine engine;
  engine.OnTag = [](TVoXMLEngine&, TVoXMLItem*, const TVoXMLTag& Tag, bool& Accept) {
    const std::string_view name = LocalName(Tag.Name());
    Accept = Tag.Kind() == xkTag && (name == "comments" || name == "authors" || name == "author" ||
                                     name == "commentList" || name == "comment" || name == "text" || name == "r" ||
                                     name == "t");
  };
  ParsePart(Zip, Zip.Entry(Entry).FileName, engine);
  std::vector<WideString> authors;
  if (TVoXMLItem* list = FindLocal(engine.RootItem(), "authors"))
    for (const auto& item : list->Items)
      if (item->Kind == xkTag && IsLocal(item->Name, "author")) authors.push_back(ElementText(*item));
  TVoXMLItem* list = FindLocal(engine.RootItem(), "commentList");
  if (!list) return;
  int32_t k = 0;
  for (const auto& comment : list->Items) {
    const int32_t index = k++;
    if (comment->Kind != xkTag || !IsLocal(comment->Name, "comment")) continue;
    WideString ref, authorId, author, text;
    comment->FindAttribute("ref", ref);
    if (comment->FindAttribute("authorId", authorId)) {
      int32_t n;
      author = TryStrToInt(Trim(authorId), n) && n >= 0 && size_t(n) < authors.size() ? authors[size_t(n)] : authorId;
    }
    int32_t row = -1, col = -1;
    if (!ref.empty()) ParseCellRef(WideToAnsi(ref), row, col);
    // The runs' texts in order, or the text element's own text.
    for (const auto& body : comment->Items) {
      if (body->Kind != xkTag || !IsLocal(body->Name, "text")) continue;
      for (const auto& piece : body->Items) {
        if (piece->Kind != xkTag) continue;
        if (IsLocal(piece->Name, "t")) {
          text += ElementText(*piece);
        } else if (IsLocal(piece->Name, "r")) {
          for (const auto& t : piece->Items)
            if (t->Kind == xkTag && IsLocal(t->Name, "t")) {
              text += ElementText(*t);
              break;
            }
        }
      }
    }
    AddComment(X, SheetNo, index, ref, row, col, author, std::move(text));
  }
}

// The same in a part of records.
void ReadCommentsBinary(TMSExcelX& X, const TZipArchive& Zip, int32_t SheetNo, int Entry) {
  std::string bytes;
  Zip.ExtractFile(Entry, bytes);
  const ByteView d(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  std::vector<WideString> authors;
  int32_t k = 0, row = -1, col = -1;
  uint32_t author = 0;
  bool inComment = false;  // a comment's end without its beginning makes none
  WideString text;
  for (size_t at = 0; at < d.size();) {
    // A type and a length of up to four bytes each, seven bits a byte.
    uint32_t number = 0, size = 0;
    bool more = true;
    for (int i = 0; i < 4 && more && at < d.size(); ++i) {
      const uint8_t b = d.U8(at++);
      number |= uint32_t(b & 0x7F) << (7 * i);
      more = (b & 0x80) != 0;
    }
    more = true;
    for (int i = 0; i < 4 && more && at < d.size(); ++i) {
      const uint8_t b = d.U8(at++);
      size |= uint32_t(b & 0x7F) << (7 * i);
      more = (b & 0x80) != 0;
    }
    const ByteView r = d.Sub(at, size);
    if (r.size() < size) break;
    at += size;
    switch (number) {
      case kCommentAuthor: authors.push_back(BinaryText(r, 0)); break;
      case kBeginComment: {
        // The author's number, then the cell range: first and last row,
        // first and last column.
        author = r.U32(0);
        const uint32_t r0 = r.U32(4), c0 = r.U32(12);
        row = r0 <= 1048575 ? int32_t(r0) : -1;
        col = c0 <= 16383 ? int32_t(c0) : -1;
        text.clear();
        inComment = true;
        break;
      }
      case kCommentText: text = BinaryText(r, 1); break;  // after a flags byte
      case kEndComment: {
        if (!inComment) break;
        inComment = false;
        WideString ref;
        if (row >= 0 && col >= 0) ref = AnsiToWide(ColumnName(col + 1) + std::to_string(row + 1));
        AddComment(X, SheetNo, k++, ref, row, col, author < authors.size() ? authors[author] : WideString(),
                   std::move(text));
        text.clear();
        row = col = -1;
        break;
      }
      default: break;
    }
  }
}

}  // namespace

void TMSExcelX::TPackageLoad::ReadComments() {
  // A part is read once, for the first sheet that names it.
  std::unordered_set<int> partsRead;
  for (int32_t i = 0; i < Reader.SheetNames.Count(); ++i) {
    const int sheet = WorksheetEntry(i);
    if (sheet < 0) continue;
    const std::string sheetPart = Archive.Entry(sheet).FileName;
    const size_t slash = sheetPart.rfind('/') + 1;
    const std::string relsPart = sheetPart.substr(0, slash) + "_rels/" + sheetPart.substr(slash) + ".rels";
    if (Archive.IndexOfFile(relsPart) < 0) continue;
    std::string target;
    TVoXMLEngine engine;
    engine.OnTag = [&](TVoXMLEngine&, TVoXMLItem*, const TVoXMLTag& Tag, bool& Accept) {
      if (!SameTextAscii(Tag.Name(), "Relationship")) return;
      Accept = false;
      WideString type, to, mode;
      if (target.empty() && Tag.FindAttribute("Type", type) && type.ends_with(u"/comments") &&
          Tag.FindAttribute("Target", to) && !(Tag.FindAttribute("TargetMode", mode) && mode == u"External"))
        target = ResolveTarget(sheetPart, WideToUtf8(to));
    };
    ParsePart(Archive, relsPart, engine);
    const int part = target.empty() ? -1 : Archive.IndexOfFile(target);
    if (part < 0 || !partsRead.insert(part).second) continue;
    if (Reader.Version == evExcel12Bin || target.ends_with(".bin"))
      ReadCommentsBinary(Reader, Archive, i, part);
    else
      ReadCommentsXml(Reader, Archive, i, part);
  }
}

void TMSExcelX::TPackageLoad::ReadVBAPart() {
  const int entry = Archive.IndexOfFile(Base + "vbaProject.bin");
  if (entry < 0) return;
  std::string bytes;
  Archive.ExtractFile(entry, bytes);
  if (bytes.empty()) return;
  const std::shared_ptr<IStorage> root =
      StgOpenStorageOnMemory(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  Reader.ReadVBAProject(*root);
}

}  // namespace gridlark
