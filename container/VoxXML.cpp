// Items of the XML tree: ownership, values, attributes and lookups.
#include "container/VoxXML.h"
#include "container/VoxXMLText.h"

#include <algorithm>

#include "platform/Exceptions.h"
#include "text/VoxUtils.h"

namespace gridlark {
namespace {

// Byte classes of attribute texts: white space, and what ends a name.
struct AttrChars {
  // Lookup tables for TXMLAttributeReader::Next: white marks space, tab, LF and CR; nameEnd marks
  // those four and '='. Every other byte is false in both, so any non-ASCII byte counts as part of
  // a name or an unquoted value.
  bool white[256] = {};
  bool nameEnd[256] = {};
  constexpr AttrChars() {
    for (char c : {' ', '\t', '\n', '\r'}) white[uint8_t(c)] = nameEnd[uint8_t(c)] = true;
    nameEnd[uint8_t('=')] = true;
  }
};
// Built at compile time, so each byte test in Next is a plain array read.
constexpr AttrChars kAttrChars;

template <class Match>
TVoXMLItem* FindPreOrder(TVoXMLItem* start, const Match& match) {
  if (!start) return nullptr;
  // An explicit stack, since a tree built by a caller may be deeper than
  // recursion allows; kept between calls, as lookups run once per cell.
  thread_local std::vector<TVoXMLItem*> pending;
  // A previous call may have returned on a match with items still on the stack.
  pending.clear();
  pending.push_back(start);
  while (!pending.empty()) {
    TVoXMLItem* item = pending.back();
    pending.pop_back();
    if (match(item->Name)) return item;
    // Children are pushed last first, so the first child is popped next. For a root with children
    // A and B, the order is root, A, A's subtree, then B.
    for (auto it = item->Items.end(); it != item->Items.begin();) pending.push_back((--it)->get());
  }
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Item lists

TVoXMLItems::~TVoXMLItems() { Clear(); }

// The list's spare comes from Free and was emptied by Recycle, which also reset its Parent and
// Level. Both are set again here: Level is 0 under a null parent, otherwise the parent's Level
// plus one.
TVoXMLItem* TVoXMLItems::AddItem(TVoXMLItem* Parent) {
  if (FSpare) {
    FSpare->Parent = Parent;
    FSpare->Level = Parent ? Parent->Level + 1 : 0;
    FItems.push_back(std::move(FSpare));
  } else {
    FItems.push_back(std::make_unique<TVoXMLItem>(Parent));
  }
  return FItems.back().get();
}

// A spare normally has no children; one that has them hands them to the
// list, which is empty when this is called, so that Clear frees them.
void TVoXMLItems::FreeSpares(List& Items, std::unique_ptr<TVoXMLItem>& Spare) {
  // Spares form a chain, because each recycled item keeps its own spare. Items with no children
  // are dropped as the loop moves on. The loop stops at the first spare that has children and
  // leaves the rest of the chain in Spare; a later call picks it up.
  while (Spare) {
    std::unique_ptr<TVoXMLItem> item = std::move(Spare);
    Spare = std::move(item->Items.FSpare);
    if (!item->Items.FItems.empty()) {
      Items.swap(item->Items.FItems);
      return;
    }
  }
}

void TVoXMLItems::Clear() {
  // Freed last first, without recursion and without allocating: freeing
  // runs also while an out-of-memory error unwinds. The walk goes down the
  // last children and frees leaves; each item's Parent is set on the way
  // down, so the way back up needs no list of its own.
  for (;;) {
    // An empty list may still own spares with children, so those children are moved in to be
    // freed.
    if (FItems.empty()) FreeSpares(FItems, FSpare);
    if (FItems.empty()) return;
    TVoXMLItem* top = FItems.back().get();
    // The null Parent marks where the walk back up stops; top is freed anyway.
    top->Parent = nullptr;
    TVoXMLItem* cur = top;
    for (;;) {
      // A childless item may still hold spares with children, so the walk goes down into them too.
      // An item is popped only once it has no children and no spare, so its destructor frees
      // nothing deeper.
      if (cur->Items.FItems.empty()) FreeSpares(cur->Items.FItems, cur->Items.FSpare);
      if (!cur->Items.FItems.empty()) {
        TVoXMLItem* child = cur->Items.FItems.back().get();
        child->Parent = cur;
        cur = child;
        continue;
      }
      TVoXMLItem* parent = cur->Parent;
      if (!parent) break;
      parent->Items.FItems.pop_back();  // a leaf
      cur = parent;
    }
    FItems.pop_back();
  }
}

// Bounds are checked, and an out-of-range index is named in the EListError.
TVoXMLItem* TVoXMLItems::Items(int Index) const {
  if (Index < 0 || Index >= Count()) throw EListError(Format(msg::ListIndexError, Index));
  return FItems[size_t(Index)].get();
}

// ---------------------------------------------------------------------------
// Items

TVoXMLItem::TVoXMLItem(TVoXMLItem* AParent) : Parent(AParent) {
  if (Parent) Level = Parent->Level + 1;
}

TVoXMLItem::~TVoXMLItem() = default;

// Text storage is created on first write, so an item without text holds only a null pointer.
TVoXMLItem::TextData& TVoXMLItem::Data() {
  if (!FText) FText = std::make_unique<TextData>();
  return *FText;
}

// Children are cleared, but this item's own spare is kept for the next AddItem. The text buffer is
// emptied rather than freed so its capacity is reused.
void TVoXMLItem::Recycle() {
  if (!Items.FItems.empty()) {
    std::unique_ptr<TVoXMLItem> spare = std::move(Items.FSpare);
    Items.Clear();
    Items.FSpare = std::move(spare);
  }
  Kind = xkTag;
  Name.clear();
  AttributesText.clear();
  Level = 0;
  Parent = nullptr;
  if (FText) {
    FText->Buf.clear();
    FText->TextLen = FText->TailLen = 0;
    FText->HasValue = FText->ValueIsText = false;
  }
}

// Unlike Recycle, this frees the text storage and every spare; Clear leaves no spare behind.
// Parent and Level stay as they are.
void TVoXMLItem::Reset() {
  Items.Clear();
  Kind = xkTag;
  Name.clear();
  AttributesText.clear();
  FText.reset();
}

bool TVoXMLItem::HasValue() const { return FText && FText->HasValue; }

Variant TVoXMLItem::Value() const { return HasValue() ? Variant(ValueText()) : Variant(); }

// Buf holds the text, then the tail, then the value, unless ValueIsText says the value is the text
// itself. For example, StartText("  12 ", "12") gives Buf "  12 12" with TextLen 5, and ValueText
// is "12".
WideStringView TVoXMLItem::ValueText() const {
  if (!HasValue()) return {};
  const WideStringView buf = FText->Buf;
  return FText->ValueIsText ? buf.substr(0, FText->TextLen) : buf.substr(FText->TextLen + FText->TailLen);
}

WideStringView TVoXMLItem::Text() const {
  return FText ? WideStringView(FText->Buf).substr(0, FText->TextLen) : WideStringView();
}

WideStringView TVoXMLItem::Tail() const {
  return FText ? WideStringView(FText->Buf).substr(FText->TextLen, FText->TailLen) : WideStringView();
}

// FText must exist. Copying the shared text to the end lets the text and the value change apart
// from each other.
void TVoXMLItem::SeparateValue() {
  TextData& d = *FText;
  if (!d.ValueIsText) return;
  const WideString text = d.Buf.substr(0, d.TextLen);
  d.Buf.append(text);
  d.ValueIsText = false;
}

// Cutting Buf back to text plus tail drops any earlier separate value.
void TVoXMLItem::SetValue(WideStringView Text) {
  TextData& d = Data();
  d.Buf.resize(d.TextLen + d.TailLen);
  d.Buf.append(Text);
  d.HasValue = true;
  d.ValueIsText = false;
}

void TVoXMLItem::AppendValue(WideStringView Text) {
  if (Text.empty()) return;
  TextData& d = Data();
  if (!d.HasValue) {
    SetValue(Text);
    return;
  }
  SeparateValue();
  d.Buf.append(Text);
}

// The value is separated first; otherwise growing the text would also change a value that shares
// it. Inserting at TextLen shifts the tail and the value to the right.
void TVoXMLItem::AppendText(WideStringView Piece) {
  if (Piece.empty()) return;
  TextData& d = Data();
  SeparateValue();
  d.Buf.insert(d.TextLen, Piece);
  d.TextLen += Piece.size();
}

// The piece is inserted at the end of the tail, before a separate value. The text is untouched, so
// a shared value stays valid.
void TVoXMLItem::AppendTail(WideStringView Piece) {
  if (Piece.empty()) return;
  TextData& d = Data();
  d.Buf.insert(d.TextLen + d.TailLen, Piece);
  d.TailLen += Piece.size();
}

// On an empty item, only the sizes are compared: a Trimmed as long as Piece is treated as the same
// text and shares its characters. Piece "12" with Trimmed "12" gives Buf "12". An item emptied by
// Recycle also takes this path and reuses its buffer.
void TVoXMLItem::StartText(WideStringView Piece, WideStringView Trimmed) {
  if (Piece.empty()) return;
  if (FText && (FText->TextLen || FText->TailLen || FText->HasValue)) {
    AppendText(Piece);
    AppendValue(Trimmed);
    return;
  }
  TextData& d = Data();
  d.Buf.assign(Piece);
  d.TextLen = Piece.size();
  if (Trimmed.empty()) return;
  d.HasValue = true;
  d.ValueIsText = Trimmed.size() == Piece.size();
  if (!d.ValueIsText) d.Buf.append(Trimmed);
}

// After this call, the attributes live only as child items. FindAttribute reads both forms, so it
// works before and after.
void TVoXMLItem::ProcessAttributes() {
  if (AttributesText.empty()) return;
  SplitAttributes(AttributesText);
  AttributesText.clear();
  AttributesText.shrink_to_fit();
}

void TVoXMLItem::SplitAttributes(std::string_view Utf8Text) {
  // Room for every pair at once: there are at most as many as '=' signs.
  Items.FItems.reserve(Items.FItems.size() + size_t(std::count(Utf8Text.begin(), Utf8Text.end(), '=')));
  TXMLAttributeReader reader(Utf8Text);
  std::string_view name, value;
  WideString scratch;
  while (reader.Next(name, value)) {
    TVoXMLItem* item = Items.AddItem(this);
    item->Kind = xkAttribute;
    item->Name.assign(name);
    // The scratch buffer is reused for each attribute. The stored value keeps its quotes and
    // entities; AttributeValue removes them when it is read.
    xmltext::Decode(value, xmltext::kUtf8, scratch);
    item->SetValue(scratch);
  }
}

WideString TVoXMLItem::AttributeValue() const { return UnquoteAttributeValue(ValueText()); }

// The first matching attribute item wins. Raw text not yet split is searched only after the child
// items.
bool TVoXMLItem::FindAttribute(std::string_view AttrName, WideString& Value) const {
  for (const auto& child : Items) {
    if (child->Kind == xkAttribute && child->Name == AttrName) {
      Value = child->AttributeValue();
      return true;
    }
  }
  TXMLAttributeReader reader(AttributesText);
  std::string_view name, value;
  while (reader.Next(name, value)) {
    if (name == AttrName) {
      xmltext::DecodeAttributeValue(value, xmltext::kUtf8, Value);
      return true;
    }
  }
  return false;
}

// Both searches check this item first. Attribute items are children too, so they can match;
// FindExact compares case exactly, while FindItem ignores ASCII case.
TVoXMLItem* TVoXMLItem::FindExact(std::string_view ItemName) {
  return FindPreOrder(this, [&](const std::string& n) { return n == ItemName; });
}

TVoXMLItem* TVoXMLItem::FindItem(std::string_view ItemName) {
  return FindPreOrder(this, [&](const std::string& n) { return SameTextAscii(n, ItemName); });
}

// The caller's pointer is cleared in every case. Only an item that has a parent is removed and
// recycled. It becomes the list's spare, and the assignment frees the previous spare.
void TVoXMLItem::Free(TVoXMLItem*& Item) {
  TVoXMLItem* item = Item;
  Item = nullptr;
  if (!item || !item->Parent) return;
  TVoXMLItems& list = item->Parent->Items;
  TVoXMLItems::List& siblings = list.FItems;
  // A finished item is nearly always the last child.
  for (auto it = siblings.end(); it != siblings.begin();) {
    if ((--it)->get() == item) {
      std::unique_ptr<TVoXMLItem> owned = std::move(*it);
      siblings.erase(it);
      owned->Recycle();
      list.FSpare = std::move(owned);
      return;
    }
  }
}

// ---------------------------------------------------------------------------
// Attribute texts

bool TXMLAttributeReader::Next(std::string_view& Name, std::string_view& Value) {
  // Raw pointers and a local position: this runs once per attribute of every
  // cell.
  const char* const t = FText.data();
  const size_t n = FText.size();
  size_t i = FPos;
  while (i < n) {
    while (i < n && kAttrChars.white[uint8_t(t[i])]) ++i;
    const size_t nameStart = i;
    while (i < n && !kAttrChars.nameEnd[uint8_t(t[i])]) ++i;
    const size_t nameEnd = i;
    while (i < n && kAttrChars.white[uint8_t(t[i])]) ++i;
    // A name not followed by '=' is skipped. In "x y=2", x is passed over and y=2 is returned. An
    // unclosed quote takes the rest of the text, and the returned value keeps its quotes.
    if (i >= n || t[i] != '=') continue;  // a name without a value
    ++i;
    while (i < n && kAttrChars.white[uint8_t(t[i])]) ++i;
    const size_t valueStart = i;
    if (i < n && (t[i] == '"' || t[i] == '\'')) {
      const char quote = t[i++];
      while (i < n && t[i] != quote) ++i;
      if (i < n) ++i;
    } else {
      while (i < n && !kAttrChars.white[uint8_t(t[i])]) ++i;
    }
    // An empty name, as in "=x", or an empty value, as in "a=" at the end, returns nothing and
    // scanning goes on.
    if (nameEnd > nameStart && i > valueStart) {
      Name = std::string_view(t + nameStart, nameEnd - nameStart);
      Value = std::string_view(t + valueStart, i - valueStart);
      FPos = i;
      return true;
    }
  }
  FPos = i;
  return false;
}

void TXMLAttributeReader::ValueText(std::string_view Raw, WideString& Out) {
  xmltext::DecodeAttributeValue(Raw, xmltext::kUtf8, Out);
}

// A value such as "a" ? ends in '?', not the quote, so blanks, '?' and quotes are popped from the
// end, leaving "a. Erasing the opening quote then leaves a. The loop always keeps that first
// character, so the erase is safe. Unquoted values only get their entities decoded.
WideString UnquoteAttributeValue(WideStringView Value) {
  WideString v(Value);
  if (!v.empty() && (v[0] == u'"' || v[0] == u'\'')) {
    const char16_t quote = v[0];
    if (v.size() >= 2 && v.back() == quote) {
      v.pop_back();
    } else {
      // A value cut short or followed by the separator or the "?" of a
      // declaration: trailing blanks, "?" and quotes go.
      while (v.size() > 1 && (v.back() == u' ' || v.back() == u'?' || v.back() == u'\r' || v.back() == u'\n' ||
                              v.back() == u'\t' || v.back() == quote))
        v.pop_back();
    }
    v.erase(0, 1);
  }
  if (!v.empty()) DecodeHtmlEntities(v);
  return v;
}

// ---------------------------------------------------------------------------
// Decoding

namespace xmltext {

// The ASCII bytes before the first byte of 0x80 or more are copied one byte per character. The
// rest is read as UTF-8: kUtf8 keeps the result even when Utf8ToWide reports failure. kAnsi goes
// straight to the ANSI conversion; any other mode undoes the failed UTF-8 output and falls back to
// ANSI.
void Decode(std::string_view bytes, Mode mode, WideString& out) {
  const size_t n = bytes.size();
  out.resize(n);
  size_t i = 0;
  for (; i < n; ++i) {
    const uint8_t c = uint8_t(bytes[i]);
    if (c >= 0x80) break;
    out[i] = char16_t(c);
  }
  if (i == n) return;
  out.resize(i);
  const std::string_view rest = bytes.substr(i);
  if (mode != kAnsi) {
    if (Utf8ToWide(rest, out) || mode == kUtf8) return;
    out.resize(i);
  }
  AppendAnsiAsWide(out, rest);
}

// A value with matching quotes loses both quotes, and its entities are decoded only when it
// contains '&'. Any other value goes through UnquoteAttributeValue, which handles a lone opening
// quote.
void DecodeAttributeValue(std::string_view raw, Mode mode, WideString& out) {
  if (raw.size() >= 2 && (raw[0] == '"' || raw[0] == '\'') && raw.back() == raw[0]) {
    Decode(raw.substr(1, raw.size() - 2), mode, out);
    if (out.find(u'&') != WideString::npos) DecodeHtmlEntities(out);
    return;
  }
  Decode(raw, mode, out);
  out = UnquoteAttributeValue(out);
}

}  // namespace xmltext

// ---------------------------------------------------------------------------
// Engine

TVoXMLEngine::TVoXMLEngine() : FRootItem(std::make_unique<TVoXMLItem>()) {}

TVoXMLEngine::~TVoXMLEngine() = default;

// A null Start searches from the root item.
TVoXMLItem* TVoXMLEngine::FindItem(TVoXMLItem* Start, std::string_view Name) const {
  return (Start ? Start : FRootItem.get())->FindItem(Name);
}

}  // namespace gridlark
