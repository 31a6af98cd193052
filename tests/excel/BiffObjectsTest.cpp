// Drawing objects of BIFF workbooks: pictures from the picture store, where
// shapes sit, note texts from TXO and NOTE records, and hostile drawing
// records.
#include <gtest/gtest.h>

#include <memory>

#include "BiffWriter.h"
#include "excel/VoXLS.h"

namespace gridlark {
namespace {

using test::Biff8Text;
using test::BiffWriter;
using test::Bytes;

// An Office Drawing record; a container's length may claim more than its body.
Bytes Od(uint16_t verInst, uint16_t type, const Bytes& body, int64_t claimed = -1) {
  return Bytes().u16(verInst).u16(type).u32(uint32_t(claimed < 0 ? int64_t(body.size()) : claimed)).raw(body.data);
}
Bytes Container(uint16_t type, const Bytes& body, int64_t claimed = -1) { return Od(0x000F, type, body, claimed); }

Bytes Anchor(uint16_t col1, uint16_t row1, uint16_t col2, uint16_t row2) {
  return Od(0, 0xF010, Bytes().u16(0).u16(col1).u16(10).u16(row1).u16(20).u16(col2).u16(30).u16(row2).u16(40));
}

// A shape: its type, the picture store entry it shows (0: none), anchor, client data.
Bytes Shape(uint16_t shapeType, uint32_t picture, uint16_t row) {
  Bytes body = Od(uint16_t(0x0002 | (shapeType << 4)), 0xF00A, Bytes().u32(1024).u32(0x0A00));
  if (picture) body.raw(Od(0x0013, 0xF00B, Bytes().u16(0x4104).u32(picture)).data);
  body.raw(Anchor(1, row, 3, row + 2).data).raw(Od(0, 0xF011, Bytes()).data);
  return Container(0xF004, body);
}

// An OBJ record: the common object data (type, id), then its end.
Bytes Obj(uint16_t type, uint16_t id) {
  return Bytes().u16(0x15).u16(0x12).u16(type).u16(id).u16(0).zeros(12).u32(0);
}

const std::string kPng = "\x89PNG\r\n\x1A\nrest of the image";

// The bitmap's info header (24 bits a pixel, no colour table) and 4 bytes of pixels.
Bytes Dib() { return Bytes().u32(40).u32(1).u32(1).u16(1).u16(24).u32(0).u32(4).zeros(16).u8(1).u8(2).u8(3).u8(0); }

// A BIFF8 workbook with a picture store of three entries (a PNG, a bitmap
// and one without a picture), and a sheet with a picture, a note and two
// shapes naming pictures that are not there.
std::vector<uint8_t> DrawingBook() {
  BiffWriter w;
  w.Bof(0x0809, 0x0600, 0x0005);
  const size_t sheetOffset = w.Pos() + 4;
  Bytes sheet;
  sheet.u32(0).u16(0);
  w.Rec(0x0085, Biff8Text(sheet, u"Pics", false));
  Bytes png = Od(0x6E00, 0xF01E, Bytes().zeros(16).u8(0xFF).str(kPng));
  Bytes dib = Od(0x7A90, 0xF01F, Bytes().zeros(32).u8(0xFF).raw(Dib().data));  // odd instance: two ids
  const auto bse = [](const Bytes& blip) {
    return Od(0x0062, 0xF007, Bytes().u8(6).u8(6).zeros(16).u16(0).u32(uint32_t(blip.size())).u32(1).zeros(4)
                                  .u8(0).u8(0).u8(0).u8(0).raw(blip.data));
  };
  Bytes store = bse(png).raw(bse(dib).data).raw(Od(0x0002, 0xF007, Bytes().zeros(36)).data);
  const Bytes group = Container(0xF000, Od(0, 0xF006, Bytes().zeros(16)).raw(Container(0xF001, store).data));
  // The picture store goes on in a CONTINUE and another MSODRAWINGGROUP.
  const size_t a = group.size() / 3, b = 2 * group.size() / 3;
  w.Rec(0x00EB, Bytes().raw({group.data.begin(), group.data.begin() + long(a)}));
  w.Rec(0x003C, Bytes().raw({group.data.begin() + long(a), group.data.begin() + long(b)}));
  w.Rec(0x00EB, Bytes().raw({group.data.begin() + long(b), group.data.end()}));
  w.Eof();

  w.PatchU32(sheetOffset, uint32_t(w.Pos()));
  w.Bof(0x0809, 0x0600, 0x0010);
  w.Rec(0x0203, Bytes().u16(0).u16(0).u16(0).f64(7));
  // The sheet's containers claim the shapes of the records after them.
  const Bytes first = Shape(75, 2, 4);
  const Bytes patriarch = Container(0xF004, Od(0, 0xF009, Bytes().zeros(16)).raw(Od(0x0002, 0xF00A, Bytes().zeros(8)).data));
  Bytes spgr = patriarch;
  spgr.raw(first.data);
  Bytes dg = Od(0x0010, 0xF008, Bytes().u32(4).u32(1026));
  dg.raw(Container(0xF003, spgr, 5000).data);
  w.Rec(0x00EC, Container(0xF002, dg, 6000));
  w.Rec(0x005D, Obj(0x08, 1));
  w.Rec(0x00EC, Shape(202, 0, 8));
  w.Rec(0x005D, Obj(0x19, 2));
  w.Rec(0x00EC, Od(0, 0xF00D, Bytes()));
  // The note's text: 16-bit characters in a CONTINUE, then its runs.
  w.Rec(0x01B6, Bytes().u16(0x0212).u16(0).zeros(6).u16(6).u16(16).u32(0));
  w.Rec(0x003C, Bytes().u8(1).u16('N').u16(0x2708).u16('t').u16('e').u16('\n').u16('!'));
  w.Rec(0x003C, Bytes().u16(0).u16(0).u32(0).u16(6).u16(0).u32(0));
  w.Rec(0x00EC, Shape(75, 9, 12));  // no entry 9
  w.Rec(0x005D, Obj(0x08, 3));
  w.Rec(0x00EC, Shape(75, 3, 16));  // the entry without a picture
  w.Rec(0x005D, Obj(0x08, 4));
  Bytes note = Bytes().u16(2).u16(1).u16(0).u16(2);
  w.Rec(0x001C, Biff8Text(note, u"Ann").u8(0));
  w.Rec(0x001C, Biff8Text(Bytes().u16(5).u16(5).u16(0).u16(77), u"Nobody"));  // no such object
  w.Eof();
  return w.data;
}

std::unique_ptr<TMSExcel> Load(const std::vector<uint8_t>& data, TVoxParseItems items,
                               std::u16string_view stream = u"Workbook") {
  auto x = std::make_unique<TMSExcel>();
  x->ParseItems = items;
  x->Load();
  x->ReadWorkbookStream(ByteView(data), stream);
  return x;
}

const TXLNoteSharedObject* NoteAt(const TCustomMSExcel& x, size_t i) {
  return i < x.SharedObjects.size() ? dynamic_cast<const TXLNoteSharedObject*>(x.SharedObjects[i].get()) : nullptr;
}

TEST(BiffObjects, PicturesAnchorsAndNotes) {
  const auto x = Load(DrawingBook(), kDefaultParseItems | ipiPictures | ipiComments);
  ASSERT_EQ(x->SharedObjects.size(), 3u);
  const TXLSSharedObject& png = *x->SharedObjects[0];
  EXPECT_EQ(png.Id, 1);
  EXPECT_EQ(png.Kind, 0xF01E);
  EXPECT_EQ(png.Data, kPng);
  // A bitmap gets its file header: "BM", the file's size, the pixels' offset.
  const TXLSSharedObject& bitmap = *x->SharedObjects[1];
  EXPECT_EQ(bitmap.Id, 2);
  EXPECT_EQ(bitmap.Kind, 0xF01F);
  const std::vector<uint8_t> dib = Dib().data;
  EXPECT_EQ(bitmap.Data, std::string("BM\x3A\0\0\0\0\0\0\0\x36\0\0\0", 14) + std::string(dib.begin(), dib.end()));

  ASSERT_EQ(x->ObjectsInSheet.size(), 4u);
  const TXLSObjectInSheet& picture = x->ObjectsInSheet[0];
  EXPECT_EQ(picture.Kind, 75);
  EXPECT_EQ(picture.SheetIndex, 0);
  EXPECT_EQ(picture.ObjectId, 1);
  EXPECT_EQ(picture.PictureId, 2);
  EXPECT_EQ(picture.TopLeft.FirstCol, 1);
  EXPECT_EQ(picture.TopLeft.LastCol, 10);
  EXPECT_EQ(picture.TopLeft.FirstRow, 4);
  EXPECT_EQ(picture.TopLeft.LastRow, 20);
  EXPECT_EQ(picture.BottomRight.FirstCol, 3);
  EXPECT_EQ(picture.BottomRight.FirstRow, 6);
  EXPECT_EQ(picture.BottomRight.LastRow, 40);
  EXPECT_EQ(x->ObjectsInSheet[1].Kind, 202);
  EXPECT_EQ(x->ObjectsInSheet[1].ObjectId, 2);
  EXPECT_EQ(x->ObjectsInSheet[1].PictureId, -1);
  // Shapes naming no picture that was kept name none.
  EXPECT_EQ(x->ObjectsInSheet[2].PictureId, -1);
  EXPECT_EQ(x->ObjectsInSheet[3].PictureId, -1);
  EXPECT_EQ(x->ObjectsInSheet[3].ObjectId, 4);

  const TXLNoteSharedObject* note = NoteAt(*x, 2);
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->Id, 2);
  EXPECT_EQ(note->Kind, 0x01B6);
  EXPECT_EQ(note->Options, 0x0212);
  EXPECT_EQ(note->Text, u"N\u2708te\n!");
  EXPECT_EQ(note->TextLength, 6u);
  EXPECT_EQ(note->RunLength, 16u);
  EXPECT_EQ(note->Runs.size(), 16u);
  EXPECT_EQ(note->SheetIndex, 0);
  EXPECT_EQ(note->Row, 2);
  EXPECT_EQ(note->Column, 1);
  EXPECT_EQ(note->Author, u"Ann");
}

TEST(BiffObjects, OnlyWhatTheParseItemsAskFor) {
  const std::vector<uint8_t> book = DrawingBook();
  const auto plain = Load(book, kDefaultParseItems);
  EXPECT_TRUE(plain->SharedObjects.empty());
  EXPECT_TRUE(plain->ObjectsInSheet.empty());
  // Notes need the shapes that hold them, not the pictures.
  const auto notes = Load(book, kDefaultParseItems | ipiComments);
  ASSERT_EQ(notes->SharedObjects.size(), 1u);
  EXPECT_EQ(NoteAt(*notes, 0)->Author, u"Ann");
  EXPECT_EQ(notes->ObjectsInSheet.size(), 4u);
  EXPECT_EQ(notes->ObjectsInSheet[0].PictureId, -1);
  const auto pictures = Load(book, kDefaultParseItems | ipiPictures);
  EXPECT_EQ(pictures->SharedObjects.size(), 2u);
  // The cells are the same whatever is collected besides.
  for (const auto* x : {notes.get(), pictures.get()}) {
    ASSERT_EQ(x->Sheets.Count(), 1);
    EXPECT_EQ(test::CellText(x->Sheets.Items(0).Cells, 0, 0), "7");
    EXPECT_EQ(x->Sheets.Items(0).Cells.RowCount, plain->Sheets.Items(0).Cells.RowCount);
  }
}

TEST(BiffObjects, Biff5NotesHoldTheirText) {
  BiffWriter w;
  w.Bof(0x0809, 0x0500, 0x0005);
  w.Rec(0x0042, Bytes().u16(1251));
  const size_t sheetOffset = w.Pos() + 4;
  w.Rec(0x0085, Bytes().u32(0).u16(0).u8(2).str("S1"));
  w.Eof();
  w.PatchU32(sheetOffset, uint32_t(w.Pos()));
  w.Bof(0x0809, 0x0500, 0x0010);
  // The cell, the text's whole length, as much of it as the record holds.
  w.Rec(0x001C, Bytes().u16(0).u16(2).u16(3).str("\xC0\xE1\xE2"));
  w.Rec(0x001C, Bytes().u16(4).u16(0).u16(9).str("first"));
  w.Rec(0x001C, Bytes().u16(0xFFFF).u16(0).u16(4).str(" two"));
  w.Rec(0x001C, Bytes().u16(0xFFFF).u16(0).u16(40).str("more than announced"));
  w.Rec(0x001C, Bytes().u16(7).u16(1).u16(500).str("short"));  // the length claims more than the record
  w.Eof();
  const auto x = Load(w.data, kDefaultParseItems | ipiComments, u"Book");
  ASSERT_EQ(x->SharedObjects.size(), 3u);
  EXPECT_EQ(NoteAt(*x, 0)->Text, u"\u0410\u0431\u0432");
  EXPECT_EQ(NoteAt(*x, 0)->Column, 2);
  EXPECT_EQ(NoteAt(*x, 1)->Text, u"first two");
  EXPECT_EQ(NoteAt(*x, 1)->Row, 4);
  EXPECT_EQ(NoteAt(*x, 1)->Kind, 0x001C);
  EXPECT_EQ(NoteAt(*x, 2)->Text, u"short");
  EXPECT_EQ(NoteAt(*x, 2)->TextLength, 500u);
}

TEST(BiffObjects, HostileDrawingRecordsStayBounded) {
  // Containers nested far beyond any drawing's depth, spread over CONTINUE
  // records as a long drawing is.
  Bytes nested;
  constexpr int kLevels = 100000;
  for (int i = 0; i < kLevels; ++i) nested.u16(0x000F).u16(0xF003).u32(uint32_t(8 * (kLevels - i - 1)));
  struct Case {
    const char* what;
    std::vector<Bytes> records;  // drawing, then its CONTINUE records
  } cases[] = {
      {"deep nesting", {}},
      {"length beyond everything", {Container(0xF002, Shape(75, 1, 0), 0xFFFFFFFF)}},
      {"short anchor", {Container(0xF004, Od(0, 0xF010, Bytes().u16(1)).raw(Od(0, 0xF011, Bytes()).data))}},
      {"property count beyond the record", {Container(0xF004, Od(0xFFF3, 0xF00B, Bytes().u16(0x4104).u32(1)))}},
      {"picture entry with a long name", {Container(0xF001, Od(0x0002, 0xF007, Bytes().zeros(33).u8(255).zeros(2)))}},
      {"picture cut short", {Container(0xF001, Od(0x0002, 0xF007, Bytes().zeros(36).raw(Od(0x6E00, 0xF01E, Bytes().zeros(40), 900).data)))}},
      {"header cut short", {Bytes().u16(0x000F).u16(0xF002).u16(0)}},
  };
  for (size_t at = 0; at < nested.size(); at += 8224)
    cases[0].records.push_back(Bytes().raw({nested.data.begin() + long(at),
                                            nested.data.begin() + long(std::min(nested.size(), at + 8224))}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BiffWriter w;
    w.Bof(0x0809, 0x0600, 0x0005).Eof();
    w.Bof(0x0809, 0x0600, 0x0010);
    for (size_t i = 0; i < c.records.size(); ++i) w.Rec(i == 0 ? 0x00EC : 0x003C, c.records[i]);
    // A text object whose CONTINUE holds less than it announces, one
    // without any, and a note naming no object.
    w.Rec(0x01B6, Bytes().zeros(10).u16(1000).u16(64).u32(0));
    w.Rec(0x003C, Bytes().u8(0).str("abc"));
    w.Rec(0x01B6, Bytes().zeros(10).u16(5).u16(0).u32(0));
    w.Rec(0x001C, Biff8Text(Bytes().u16(0).u16(0).u16(0).u16(9), u"x"));
    w.Rec(0x0203, Bytes().u16(1).u16(1).u16(0).f64(3));
    w.Eof();
    const auto x = Load(w.data, kDefaultParseItems | ipiPictures | ipiComments);
    EXPECT_EQ(test::CellText(x->Sheets.Items(0).Cells, 1, 1), "3");
    for (const auto& object : x->SharedObjects) {
      const auto* note = dynamic_cast<const TXLNoteSharedObject*>(object.get());
      if (note) EXPECT_LE(note->Text.size(), 3u);
      else EXPECT_LE(object->Data.size(), 40u);
    }
  }
  // A text object before any shape makes no note.
  BiffWriter w;
  w.Bof(0x0809, 0x0600, 0x0005).Eof();
  w.Bof(0x0809, 0x0600, 0x0010);
  w.Rec(0x01B6, Bytes().zeros(10).u16(3).u16(0).u32(0));
  w.Rec(0x003C, Bytes().u8(0).str("abc"));
  w.Eof();
  EXPECT_TRUE(Load(w.data, kDefaultParseItems | ipiComments)->SharedObjects.empty());
}

}  // namespace
}  // namespace gridlark
