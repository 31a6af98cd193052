// Drawing objects of BIFF workbooks: pictures from the drawing records,
// where shapes sit, the text of text objects and cell notes.
//
// MSODRAWINGGROUP (the workbook's picture store) and MSODRAWING (a sheet's
// shapes) hold Office Drawing records: a 16-bit version-and-instance word,
// a 16-bit type and a 32-bit length, then the data. A sheet's shapes are
// spread over several MSODRAWING records with the OBJ and TXO records of
// each shape between them, so the container opened in one record goes on
// in the next: a container whose length runs past its record is walked as
// far as the record goes. Lengths are untrusted throughout; containers nest
// at most kMaxDepth deep, and only what the records hold is kept.
//
// Notes: in BIFF8 a note is a shape whose text comes in a TXO record (and
// the CONTINUE records after it), and a NOTE record at the end of the sheet
// names its cell, its author and the shape's object id. Before BIFF8 the
// NOTE records hold the cell and the text themselves.
#include <algorithm>

#include "excel/VoXLS.h"

namespace gridlark {
namespace {

constexpr uint16_t kContinue = 0x003C;
constexpr uint16_t kObj = 0x005D;
constexpr uint16_t kDrawingGroup = 0x00EB;
constexpr int kMaxDepth = 32;

// Office Drawing record types.
enum : uint16_t {
  kFirstContainer = 0xF000,  // picture store group, picture store, sheet, group, shape
  kLastContainer = 0xF004,
  kSpContainer = 0xF004,
  kBSE = 0xF007,             // a picture store entry, holding its picture
  kSp = 0xF00A,              // the shape: its type in the instance
  kOpt = 0xF00B,             // the shape's properties
  kClientAnchor = 0xF010,
  kClientData = 0xF011,
  kFirstBlip = 0xF018,
  kLastBlip = 0xF117,
  kBlipEMF = 0xF01A,
  kBlipPICT = 0xF01C,
  kBlipJPEG = 0xF01D,
  kBlipDIB = 0xF01F,
  kBlipTIFF = 0xF029,
  kBlipJPEGCMYK = 0xF02A,
};
constexpr uint16_t kPropertyPicture = 0x0104;  // pib: the 1-based picture store entry shown
constexpr size_t kBSEHeader = 36;              // then the entry's name, then its picture

void PutU16(std::string& out, uint32_t v) {
  out += char(v & 0xFF);
  out += char((v >> 8) & 0xFF);
}
void PutU32(std::string& out, uint32_t v) {
  PutU16(out, v & 0xFFFF);
  PutU16(out, v >> 16);
}

// A bitmap's file header: "BM", the file's size, and where the pixels start
// (after the header, the info header and the colour table).
std::string BitmapFileHeader(ByteView Dib) {
  const uint32_t infoSize = Dib.U32(0);
  uint64_t table;
  if (infoSize == 12) {  // the old core header: 3-byte colour entries
    const uint16_t bits = Dib.U16(10);
    table = bits <= 8 ? 3 * (uint64_t(1) << bits) : 0;
  } else {
    const uint16_t bits = Dib.U16(14);
    const uint32_t compression = Dib.U32(16);
    const uint32_t used = Dib.U32(32);
    table = 4 * uint64_t(used ? used : (bits <= 8 ? (1u << bits) : 0));
    if (infoSize == 40 && compression == 3) table += 12;  // the three colour masks
    if (infoSize == 40 && compression == 6) table += 16;
  }
  const uint64_t offset = std::min<uint64_t>(14 + uint64_t(infoSize) + table, 14 + uint64_t(Dib.size()));
  std::string header = "BM";
  PutU32(header, uint32_t(14 + Dib.size()));
  PutU32(header, 0);
  PutU32(header, uint32_t(offset));
  return header;
}

}  // namespace

struct TMSExcel::TDrawingWalk {
  bool Group = false;      // the picture store (MSODRAWINGGROUP)
  size_t ObjCursor = 0;    // where the next OBJ record a client data record takes is
  uint16_t ShapeType = 0;  // of the shape being walked
  int32_t Picture = -1;    // its picture store entry, -1 for none
  int64_t Anchor = -1;     // its anchor in ObjectsInSheet, -1 for none
};

bool TMSExcel::TakeContinue(ByteView& Data) {
  if (!data_.Has(pos_, 4) || data_.U16(pos_) != kContinue) return false;
  Data = data_.Sub(pos_ + 4, data_.U16(pos_ + 2));
  pos_ += 4 + Data.size();
  StreamPos = int64_t(pos_);
  return true;
}

void TMSExcel::ReadDrawing() {
  const uint16_t type = RecordHeader.RecType;
  // The record and the CONTINUE records after it (the picture store also
  // goes on in further MSODRAWINGGROUP records) are one piece of data.
  std::vector<uint8_t> joined(rec_.data(), rec_.data() + rec_.size());
  while (data_.Has(pos_, 4) &&
         (data_.U16(pos_) == kContinue || (type == kDrawingGroup && data_.U16(pos_) == kDrawingGroup))) {
    const ByteView more = data_.Sub(pos_ + 4, data_.U16(pos_ + 2));
    joined.insert(joined.end(), more.data(), more.data() + more.size());
    pos_ += 4 + more.size();
  }
  StreamPos = int64_t(pos_);
  TDrawingWalk walk;
  walk.Group = type == kDrawingGroup;
  walk.ObjCursor = pos_;
  WalkDrawing(ByteView(joined.data(), joined.size()), 0, walk);
}

void TMSExcel::WalkDrawing(ByteView Data, int Depth, TDrawingWalk& Walk) {
  for (size_t at = 0; Data.Has(at, 8);) {
    const uint16_t verInst = Data.U16(at);
    const uint16_t type = Data.U16(at + 2);
    const uint32_t length = Data.U32(at + 4);
    const ByteView body = Data.Sub(at + 8, length);
    const bool whole = body.size() == length;
    at += 8 + body.size();
    if (type >= kFirstContainer && type <= kLastContainer) {
      if (type == kSpContainer) Walk = TDrawingWalk{Walk.Group, Walk.ObjCursor};
      if (Depth < kMaxDepth) WalkDrawing(body, Depth + 1, Walk);
      continue;
    }
    if (type == kBSE) {
      // Entries are numbered in order, also those without a picture.
      const int32_t id = int32_t(pictureKept_.size()) + 1;
      bool kept = false;
      const ByteView blip = body.Sub(kBSEHeader + body.U8(33), body.size());
      const uint32_t blipLength = blip.U32(4);
      const uint16_t blipType = blip.U16(2);
      if (HasParseItem(ipiPictures) && blip.Has(8, blipLength) && blipType >= kFirstBlip && blipType <= kLastBlip)
        kept = KeepPicture(blip.Sub(8, blipLength), blip.U16(0), blipType, id);
      pictureKept_.push_back(kept);
      continue;
    }
    if (type >= kFirstBlip && type <= kLastBlip) {  // a picture outside the store
      const int32_t id = int32_t(pictureKept_.size()) + 1;
      pictureKept_.push_back(whole && HasParseItem(ipiPictures) && KeepPicture(body, verInst, type, id));
      continue;
    }
    switch (type) {
      case kSp: Walk.ShapeType = uint16_t(verInst >> 4); break;
      case kOpt: {
        // Six bytes a property: its number (14 bits and two flags) and value.
        const size_t count = std::min<size_t>(verInst >> 4, body.size() / 6);
        for (size_t i = 0; i < count; ++i)
          if ((body.U16(6 * i) & 0x3FFF) == kPropertyPicture) Walk.Picture = int32_t(body.U32(6 * i + 2));
        break;
      }
      case kClientAnchor: {
        if (Walk.Group || !whole || body.size() < 18) break;
        TXLSObjectInSheet& anchor = ObjectsInSheet.emplace_back();
        anchor.Kind = Walk.ShapeType;
        anchor.SheetIndex = SheetIndex;
        anchor.TopLeft.FirstCol = body.U16(2);
        anchor.TopLeft.LastCol = body.U16(4);
        anchor.TopLeft.FirstRow = body.U16(6);
        anchor.TopLeft.LastRow = body.U16(8);
        anchor.BottomRight.FirstCol = body.U16(10);
        anchor.BottomRight.LastCol = body.U16(12);
        anchor.BottomRight.FirstRow = body.U16(14);
        anchor.BottomRight.LastRow = body.U16(16);
        // Only a picture that was kept is named.
        if (Walk.Picture >= 1 && size_t(Walk.Picture) <= pictureKept_.size() && pictureKept_[size_t(Walk.Picture) - 1])
          anchor.PictureId = Walk.Picture;
        Walk.Anchor = int64_t(ObjectsInSheet.size()) - 1;
        break;
      }
      case kClientData: {
        // The shape's OBJ record follows its drawing record; its id (the
        // word at 6 in BIFF5 and BIFF8 alike) is the object's. The record
        // is only looked at: the loop processes it in turn.
        if (Walk.Group || !data_.Has(Walk.ObjCursor, 4) || data_.U16(Walk.ObjCursor) != kObj) break;
        const ByteView obj = data_.Sub(Walk.ObjCursor + 4, data_.U16(Walk.ObjCursor + 2));
        Walk.ObjCursor += 4 + obj.size();
        if (Walk.Anchor >= 0 && obj.size() >= 8) ObjectsInSheet[size_t(Walk.Anchor)].ObjectId = obj.U16(6);
        break;
      }
      default: break;
    }
  }
}

bool TMSExcel::KeepPicture(ByteView Blip, uint16_t VerInst, uint16_t Type, int32_t Id) {
  // One or two 16-byte ids (an odd instance has two), then a tag byte
  // before a bitmap's file or a 34-byte header before a metafile's data.
  const size_t ids = 16 * (1 + size_t((VerInst >> 4) & 1));
  size_t skip = 0;
  if (Type >= kBlipEMF && Type <= kBlipPICT)
    skip = ids + 34;
  else if ((Type >= kBlipJPEG && Type <= kBlipDIB) || Type == kBlipTIFF || Type == kBlipJPEGCMYK)
    skip = ids + 1;
  if (Blip.size() <= skip) return false;
  const ByteView image = Blip.Sub(skip, Blip.size());
  auto picture = std::make_unique<TXLPictureSharedObject>();
  picture->Id = Id;
  picture->Kind = Type;
  if (Type == kBlipDIB) picture->Data = BitmapFileHeader(image);
  picture->Data.append(reinterpret_cast<const char*>(image.data()), image.size());
  SharedObjects.push_back(std::move(picture));
  return true;
}

void TMSExcel::ReadTextObject() {
  // The text belongs to the shape last anchored.
  if (ObjectsInSheet.empty()) return;
  const ByteView& r = rec_;
  auto note = std::make_unique<TXLNoteSharedObject>();
  note->Id = ObjectsInSheet.back().ObjectId;
  note->Kind = RecordHeader.RecType;
  note->Options = r.U16(0);
  note->Orientation = r.U16(2);
  note->TextLength = r.U16(10);
  note->RunLength = r.U16(12);
  note->SheetIndex = SheetIndex;
  // The text, in CONTINUE records that each start with an option byte in
  // BIFF8 (8- or 16-bit characters); then the formatting runs.
  ByteView piece;
  for (size_t left = note->TextLength; left > 0 && TakeContinue(piece);) {
    size_t n;
    if (UnicodeStrings()) {
      const uint8_t options = piece.U8(0);
      const size_t width = (options & 1) ? 2 : 1;
      n = std::min(left, piece.size() > 0 ? (piece.size() - 1) / width : 0);
      note->Text += ReadRawString(piece, 1, int64_t(n * width), options);
    } else {
      n = std::min(left, piece.size());
      note->Text += DecodeBytes(piece.Chars(0, n));
    }
    if (n == 0) break;
    left -= n;
  }
  for (size_t left = note->RunLength; left > 0 && TakeContinue(piece);) {
    const size_t n = std::min(left, piece.size());
    note->Runs.append(piece.Chars(0, n));
    if (n == 0) break;
    left -= n;
  }
  noteByObject_[(uint64_t(uint32_t(SheetIndex)) << 32) | uint32_t(note->Id)] = SharedObjects.size();
  SharedObjects.push_back(std::move(note));
}

void TMSExcel::ReadNote() {
  const ByteView& r = rec_;
  const uint16_t row = r.U16(0);
  if (UnicodeStrings()) {
    // BIFF8: the cell, flags, the object id of the shape holding the text,
    // the author.
    const auto it = noteByObject_.find((uint64_t(uint32_t(SheetIndex)) << 32) | r.U16(6));
    if (it == noteByObject_.end()) return;
    auto& note = static_cast<TXLNoteSharedObject&>(*SharedObjects[it->second]);
    note.Row = row;
    note.Column = r.U16(2);
    note.Author = ReadUnicodeString(r, 8, true);
    return;
  }
  // BIFF2 to BIFF7: the cell, the text's length and as much of the text as
  // the record holds; records with row 0xFFFF carry on with the rest.
  const size_t count = std::min<size_t>(r.U16(4), r.size() > 6 ? r.size() - 6 : 0);
  if (row == 0xFFFF) {
    if (pendingNote_ < 0 || pendingChars_ == 0) return;
    const size_t n = std::min<size_t>(count, pendingChars_);
    static_cast<TXLNoteSharedObject&>(*SharedObjects[size_t(pendingNote_)]).Text += DecodeBytes(r.Chars(6, n));
    pendingChars_ -= uint32_t(n);
    return;
  }
  auto note = std::make_unique<TXLNoteSharedObject>();
  note->Id = -1;
  note->Kind = RecordHeader.RecType;
  note->TextLength = r.U16(4);
  note->SheetIndex = SheetIndex;
  note->Row = row;
  note->Column = r.U16(2);
  note->Text = DecodeBytes(r.Chars(6, count));
  pendingChars_ = uint32_t(note->TextLength - count);
  pendingNote_ = int64_t(SharedObjects.size());
  SharedObjects.push_back(std::move(note));
}

}  // namespace gridlark
