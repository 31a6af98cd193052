// Comments of packages: each sheet's comments part, found through the
// sheet's relationships, in XML (.xlsx) and in records (.xlsb).
#include <gtest/gtest.h>

#include <memory>

#include "XlsbWriter.h"
#include "XlsxPackage.h"
#include "excel/VoXLS.h"

namespace gridlark {
namespace {

using test::Bytes;

std::string Rels(const std::string& relationships) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
         relationships + "</Relationships>";
}

// The Id is "r" followed by the type, so a part can hold only one relationship of each type.
std::string Rel(const std::string& type, const std::string& target) {
  return "<Relationship Id=\"r" + type + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
         "relationships/" + type + "\" Target=\"" + target + "\"/>";
}

// dynamic_cast on a reference throws std::bad_cast if the object is not a note, and at() throws on
// an index past the end. Either makes the test fail at the wrong entry.
const TXLNoteSharedObject& NoteAt(const TCustomMSExcel& x, size_t i) {
  return dynamic_cast<const TXLNoteSharedObject&>(*x.SharedObjects.at(i));
}

// The sheets hold cells 1, none and 3. The first sheet's relationships list the drawing before the
// comments, so the comments part must be found by type, not by position.
test::Book CommentedBook() {
  test::Book book({"<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>", "", "<row r=\"1\"><c r=\"A1\"><v>3</v></c></row>"});
  book.extra = {
      {"xl/worksheets/_rels/sheet1.xml.rels",
       Rels(Rel("vmlDrawing", "../drawings/vmlDrawing1.vml") + Rel("comments", "../comments1.xml"))},
      {"xl/comments1.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
       "<comments xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
       "<authors><author>Ann &amp; Bo</author><author>Cy</author></authors><commentList>"
       "<comment ref=\"B3\" authorId=\"1\"><text><r><rPr><b/><sz val=\"9\"/></rPr><t>Cy:</t></r>"
       "<r><t xml:space=\"preserve\">\n two &lt;runs&gt;</t></r></text></comment>"
       "<comment ref=\"A1\" authorId=\"0\"><text><t>\"Plain\"_x000D_ text</t></text></comment>"
       "<comment ref=\"C2\" authorId=\"7\"><text><t>unknown author</t><rPh><t>phonetic</t></rPh></text></comment>"
       "</commentList></comments>"},
      // The third sheet's part lies elsewhere, named from the package's root.
      {"xl/worksheets/_rels/sheet3.xml.rels", Rels(Rel("comments", "/xl/notes/third.xml"))},
      {"xl/notes/third.xml",
       "<x:comments xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><x:authors/>"
       "<x:commentList><x:comment ref=\"D4\"><x:text><x:t>third</x:t></x:text></x:comment></x:commentList>"
       "</x:comments>"},
  };
  return book;
}

// Notes come in the order the comments part lists them, not in cell order. An authorId with no
// author keeps the attribute's text, runs are joined, the phonetic run is left out, _x000D_
// becomes CR, and a comment without authorId gets an empty author.
TEST(PackageComments, EachSheetsPartWithAuthorsCellsAndTexts) {
  const auto x = test::LoadPackage(CommentedBook().Bytes(), kDefaultParseItems | ipiComments);
  ASSERT_EQ(x->SharedObjects.size(), 4u);
  struct {
    int32_t sheet, row, col;
    const char16_t *author, *text;
  } expected[] = {
      {0, 2, 1, u"Cy", u"Cy:\n two <runs>"},
      {0, 0, 0, u"Ann & Bo", u"\"Plain\"\r text"},
      {0, 1, 2, u"7", u"unknown author"},  // not an author's number: the attribute's own text
      {2, 3, 3, u"", u"third"},
  };
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    const TXLNoteSharedObject& note = NoteAt(*x, i);
    EXPECT_EQ(note.SheetIndex, expected[i].sheet);
    EXPECT_EQ(note.Row, expected[i].row);
    EXPECT_EQ(note.Column, expected[i].col);
    EXPECT_EQ(note.Author, expected[i].author);
    EXPECT_EQ(note.Text, expected[i].text);
    EXPECT_EQ(note.TextLength, note.Text.size());
  }
  // Id counts a note's place within its own sheet: the only note on the third sheet is 0, and the
  // third note on the first sheet is 2.
  EXPECT_EQ(NoteAt(*x, 3).Id, 0);
  EXPECT_EQ(NoteAt(*x, 2).Id, 2);
  // Each comment has an anchor at its cell, 1-based, naming its note.
  ASSERT_EQ(x->ObjectsInSheet.size(), 4u);
  const TXLSObjectInSheet& anchor = x->ObjectsInSheet[0];
  // Anchors are 1-based, so B3 at zero-based row 2, column 1 anchors at row 3, column 2.
  EXPECT_EQ(anchor.TopLeft.FirstRow, 3);
  EXPECT_EQ(anchor.TopLeft.LastRow, 3);
  EXPECT_EQ(anchor.TopLeft.FirstCol, 2);
  EXPECT_EQ(anchor.TopLeft.LastCol, 2);
  EXPECT_EQ(anchor.Author, u"Cy");
  // PictureId names the note by its index in SharedObjects.
  EXPECT_EQ(x->ObjectsInSheet[3].PictureId, 3);
  EXPECT_EQ(test::Cell(*x, 0, 0, 2), "3");
}

TEST(PackageComments, OnlyWhenAskedFor) {
  const std::vector<uint8_t> bytes = CommentedBook().Bytes();
  EXPECT_TRUE(test::LoadPackage(bytes, kDefaultParseItems)->SharedObjects.empty());
  // Without the cells the sheet list is still read to find the parts.
  const auto only = test::LoadPackage(bytes, ipiComments);
  EXPECT_EQ(only->SharedObjects.size(), 4u);
  EXPECT_EQ(only->Sheets.Count(), 0);
}

TEST(PackageComments, BinaryCommentsParts) {
  test::XlsbWriter comments;
  comments.Rec(628).Rec(630);
  comments.Rec(632, test::XlsbText(Bytes(), u"Sven"));
  comments.Rec(632, test::XlsbText(Bytes(), u"Ida"));
  comments.Rec(631).Rec(633);
  // The author's number, the cell range (first and last row and column), an id.
  comments.Rec(635, Bytes().u32(1).u32(4).u32(4).u32(2).u32(2).zeros(16));
  // The leading byte and the trailing u32 surround the text. The test expects the text to come
  // through whole.
  comments.Rec(637, test::XlsbText(Bytes().u8(1), u"Ida:\nbinary").u32(0));
  comments.Rec(636);
  // Author number 9 is past the two authors, and the note is expected to get an empty author.
  comments.Rec(635, Bytes().u32(9).u32(0).u32(0).u32(0).u32(0).zeros(16));
  comments.Rec(637, test::XlsbText(Bytes().u8(0), u"x").u32(0xFFFFFF));  // a count beyond the record
  comments.Rec(636);
  comments.Rec(636);  // an end without its beginning makes no comment
  comments.Rec(634).Rec(629);
  test::XlsbWriter sheet;
  sheet.BeginSheet().EndSheet();
  test::XlsbBook book = test::OneSheet(sheet);
  book.extra = {{"xl/worksheets/_rels/sheet1.bin.rels", Rels(Rel("comments", "../comments1.bin"))},
                {"xl/comments1.bin", comments.Str()}};
  const auto x = test::LoadBinary(book.Bytes(), [](TMSExcelX& r) { r.ParseItems |= ipiComments; });
  // Only the two begin-end pairs make notes. The extra end record adds nothing.
  ASSERT_EQ(x->SharedObjects.size(), 2u);
  // Unlike the anchors, the note's row and column are the record's zero-based values as given.
  EXPECT_EQ(NoteAt(*x, 0).Row, 4);
  EXPECT_EQ(NoteAt(*x, 0).Column, 2);
  EXPECT_EQ(NoteAt(*x, 0).Author, u"Ida");
  EXPECT_EQ(NoteAt(*x, 0).Text, u"Ida:\nbinary");
  EXPECT_EQ(NoteAt(*x, 1).Author, u"");
  EXPECT_EQ(NoteAt(*x, 1).Text, u"x");
}

TEST(PackageComments, CorpusFiles) {
  REQUIRE_CORPUS();
  TMSExcelX x;
  x.ParseItems |= ipiComments;
  x.LoadFromFile(test::CorpusPath("xlsb/comments.xlsb"));
  // A real .xlsb file with four comments, then a BIFF5 file with 27. Both are read only through
  // ipiComments added to the defaults.
  ASSERT_EQ(x.SharedObjects.size(), 4u);
  EXPECT_EQ(NoteAt(x, 1).Author, u"Allison, Timothy B.");
  EXPECT_EQ(NoteAt(x, 1).Text, u"Allison, Timothy B.:\ncomment row2 (index1)");
  EXPECT_EQ(NoteAt(x, 3).Row, 3);
  TMSExcel biff5;
  biff5.ParseItems |= ipiComments;
  biff5.LoadFromFile(test::CorpusPath("xls/biff5_comments_stress_test.xls"));
  EXPECT_EQ(biff5.SharedObjects.size(), 27u);
  EXPECT_EQ(NoteAt(biff5, 0).Text, u"Author:\nGod thinks this is good");
}

}  // namespace
}  // namespace gridlark
