/*
 * Tests the shared reader base TSpreadSheetFile without any file format. ScriptReader runs the
 * base ReadStream and then a script that fires the events a parser would: sheets, cells, names,
 * dimensions, widths, heights and merged areas. LoadScript loads it from an empty stream, so the
 * script is the only source of content. The checks show how the default handlers put those events
 * into Sheets, and how user handlers, SelectedSheet and the Range window change that. They also
 * cover how GuardRecord hands errors to OnErrorProcess and how the column-naming and number
 * helpers behave.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "model/VoCells.h"

using namespace gridlark;

namespace {

// A reader that reports a fixed script of events, for the load protocol.
class ScriptReader : public TSpreadSheetFile {
 public:
  // Runs after the base ReadStream, so the script's events reach whatever handlers the load has in
  // place.
  std::function<void(ScriptReader&)> script;
  void ReadStream(TStream& stream) override {
    TSpreadSheetFile::ReadStream(stream);
    if (script) script(*this);
  }
  // Fires OnCellValue as a parser would, with format index 0, left alignment and the string type.
  void Cell(int sheet, int row, int col, const Variant& v) {
    OnCellValue(this, sheet, row, col, 0, v, taLeftJustify, ictString);
  }
  // Returns the skip flag that OnSheet set, which is how the SelectedSheet test sees which sheets
  // are skipped.
  bool Sheet(const char16_t* caption, int index) {
    bool skip = false;
    OnSheet(this, caption, index, skip);
    return skip;
  }
  using TSpreadSheetFile::GuardRecord;
};

// The stream is empty, so everything stored comes from the script.
void LoadScript(ScriptReader& r) {
  TMemoryStream empty;
  r.LoadFromStream(empty);
}

}  // namespace

TEST(ReaderBase, LoadFromFileChecksTheName) {
  ScriptReader r;
  // A sheet made before the load shows whether a refused name touched the store.
  r.Sheets.GetSheet(0);
  try {
    // A name made only of blanks is refused as not defined.
    r.LoadFromFile(" \t");
    ADD_FAILURE();
  } catch (const EVoxFileException& e) {
    EXPECT_STREQ(e.what(), "File is not defined.");
  }
  EXPECT_EQ(r.Sheets.Count(), 1);  // store left as it was
  try {
    r.LoadFromFile("/no/such.xls");
    ADD_FAILURE();
  } catch (const EVoxFileException& e) {
    EXPECT_STREQ(e.what(), "File /no/such.xls does not exist.");
  }
  // With the check off, the missing file raises nothing here; the name is kept and the store is
  // emptied, as at the start of any load.
  r.CheckFileName = false;
  r.LoadFromFile("/no/such.xls");
  EXPECT_EQ(r.FileName, "/no/such.xls");
  EXPECT_EQ(r.Sheets.Count(), 0);
}

TEST(ReaderBase, DefaultHandlersFillTheStore) {
  ScriptReader r;
  r.script = [](ScriptReader& s) {
    s.Sheet(u"First", 0);
    s.Sheet(u"Second", 1);
    s.Cell(1, 0, 0, Variant(u"a"));
    s.Cell(-1, 1, 1, Variant(u"b"));  // negative sheet numbers go to the first sheet
    s.Cell(0, -5, 0, Variant(u"lost"));  // a bad row loses the cell only
    // OnSheetName renames a sheet that exists and ignores index 5, which no sheet has.
    s.OnSheetName(&s, u"Renamed", 0);
    s.OnSheetName(&s, u"Nowhere", 5);
    // Declares rows 0 to 9 and columns 0 to 7 for sheet 1; the last ones are kept as
    // DeclaredLastRow and DeclaredLastCol.
    s.OnDimensions(&s, 1, 0, 9, 0, 7);
    s.OnColumnWidth(&s, 1, 4, 120);
    s.OnRowHeight(&s, 1, 10, 300);
    s.OnColumnWidth(&s, 1, kMaxStoreCols, 1);  // beyond the store: dropped
  };
  LoadScript(r);
  ASSERT_EQ(r.Sheets.Count(), 2);
  EXPECT_EQ(r.Sheets.Items(0).Caption, u"Renamed");
  EXPECT_EQ(r.Sheets.Items(1).Caption, u"Second");
  TSpreadSheet& second = r.Sheets.Items(1);
  EXPECT_EQ(second.Cells.GetCellValue(0, 0).WideText(), u"a");
  EXPECT_EQ(r.Sheets.Items(0).Cells.GetCellValue(1, 1).WideText(), u"b");
  EXPECT_EQ(second.Cells.DeclaredLastRow, 9);
  EXPECT_EQ(second.Cells.DeclaredLastCol, 7);
  EXPECT_EQ(second.Cells.RowCount, 1);  // auto dimensions ignore the report
  // The width at column 4 grows the list to five entries, and the unset ones are 0.
  EXPECT_EQ(second.ColumnWidths, (std::vector<int32_t>{0, 0, 0, 0, 120}));
  // The height at row 10 makes rows 0 to 10 stored, so Count is 11 while RowCount still counts
  // only the row holding a cell.
  EXPECT_EQ(second.Cells.Count(), 11);
  EXPECT_EQ(second.Cells.Items(10).Height, 300);
  Variant v;
  // OnGetCellValue reads back from the store and gives Null for a place with no cell.
  r.OnGetCellValue(&r, 1, 0, 0, v);
  EXPECT_EQ(v.WideText(), u"a");
  r.OnGetCellValue(&r, 1, 5, 5, v);
  EXPECT_TRUE(v.IsNull());
}

TEST(ReaderBase, NumberFormatsAndMergedAreas) {
  ScriptReader r;
  r.script = [](ScriptReader& x) {
    // Index 0 is General, with an empty code; each new code takes the next index, and a repeated
    // code gets its first one back.
    EXPECT_EQ(x.NumberFormatIndex(u"0.00"), 1);
    EXPECT_EQ(x.NumberFormatIndex(u"0%"), 2);
    EXPECT_EQ(x.NumberFormatIndex(u"0.00"), 1);  // each code once
    EXPECT_EQ(x.NumberFormatIndex(u""), 0);      // General
    // Sheet 1 with rows 5 and 2 and columns 3 and 1 is stored as rows 2 to 5 and columns 1 to 3.
    x.OnMergedCells(&x, 1, 5, 3, 2, 1);          // corners in any order
    x.OnMergedCells(&x, 1, 4, 4, 4, 4);          // one cell: nothing to merge
    x.OnMergedCells(&x, 1, -1, 0, 3, 3);         // before the sheet
    // Far corners are cut to the last row and column the store allows.
    x.OnMergedCells(&x, 1, 0, 0, 2147483647, 2147483647);
  };
  LoadScript(r);
  ASSERT_EQ(r.NumberFormats.size(), 3u);
  EXPECT_EQ(r.NumberFormats[2], u"0%");
  const auto& areas = r.Sheets.Items(1).MergedAreas;
  // Only two of the four areas are kept, and they land on sheet 1 though no OnSheet event created
  // it.
  ASSERT_EQ(areas.size(), 2u);
  EXPECT_EQ(areas[0].FirstRow, 2);
  EXPECT_EQ(areas[0].FirstCol, 1);
  EXPECT_EQ(areas[0].LastRow, 5);
  EXPECT_EQ(areas[0].LastCol, 3);
  EXPECT_EQ(areas[1].LastRow, kMaxStoreRows - 1);
  EXPECT_EQ(areas[1].LastCol, kMaxStoreCols - 1);
  // A new load starts afresh.
  r.script = nullptr;
  LoadScript(r);
  EXPECT_EQ(r.NumberFormats.size(), 1u);
  EXPECT_EQ(r.Sheets.Count(), 0);
}

TEST(ReaderBase, UserHandlersReplaceOnlyTheirDefault) {
  ScriptReader r;
  // The user handler only counts cells and stores nothing, so the default cell handler no longer
  // runs while the default sheet handler still does.
  int seen = 0;
  r.OnCellValue = [&](TCustomSpreadSheetFile*, int32_t, int32_t, int32_t, int32_t, const Variant&, TAlignment,
                      TVoxCellType) { ++seen; };
  r.script = [](ScriptReader& s) {
    s.Sheet(u"S", 0);
    s.Cell(0, 0, 0, Variant(u"a"));
    s.Cell(0, 0, 1, Variant::Null());
  };
  LoadScript(r);
  // The Null cell is reported to the handler as well.
  EXPECT_EQ(seen, 2);
  EXPECT_EQ(r.Sheets.Count(), 1);
  EXPECT_EQ(r.Sheets.Items(0).Cells.RowCount, 0);
  EXPECT_TRUE(r.OnRowHeight);  // the other defaults are installed
}

TEST(ReaderBase, SelectedSheetSkipsTheOthersButKeepsThemInTheStore) {
  ScriptReader r;
  r.SelectedSheet = 1;
  std::vector<bool> skips;
  r.script = [&](ScriptReader& s) {
    for (int i = 0; i < 3; ++i) skips.push_back(s.Sheet(u"S", i));
  };
  LoadScript(r);
  // Every sheet but the selected one is flagged to skip, yet all three are created.
  EXPECT_EQ(skips, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(r.Sheets.Count(), 3);
}

TEST(ReaderBase, LoadWindowDropsCellsBeyondIt) {
  ScriptReader r;
  // The window keeps columns 0 to 3 and rows 0 to 10.
  r.Range.LastCol = 3;
  r.Range.LastRow = 10;
  r.script = [](ScriptReader& s) {
    for (int c = 0; c <= 4; ++c) s.Cell(0, 0, c, Variant(int32_t(c)));
    s.Cell(0, 11, 0, Variant(int32_t(1)));
    s.OnDimensions(&s, 0, 0, 50, 0, 200);
  };
  LoadScript(r);
  const TSpreadSheetCells& cells = r.Sheets.Items(0).Cells;
  // Column 4 and row 11 are dropped, leaving four columns and one row; the declared last column
  // 200 is cut to the window's 3.
  EXPECT_EQ(cells.ColCount, 4);
  EXPECT_EQ(cells.RowCount, 1);
  EXPECT_EQ(cells.DeclaredLastCol, 3);
}

TEST(ReaderBase, RecordGuardOffersErrorsToTheHandler) {
  ScriptReader r;
  // Without OnErrorProcess, the error passes out of GuardRecord.
  EXPECT_THROW(r.GuardRecord([] { throw Exception("bad record"); }), Exception);
  std::string seen;
  r.OnErrorProcess = [&](TCustomSpreadSheetFile*, const std::exception& e, bool& abort) {
    // The handler sees abort preset to true; clearing it makes GuardRecord swallow the error.
    EXPECT_TRUE(abort);
    seen = e.what();
    abort = false;
  };
  EXPECT_NO_THROW(r.GuardRecord([] { throw Exception("bad record"); }));
  EXPECT_EQ(seen, "bad record");
}

TEST(ReaderBase, MarkedStreamSkipsTheMark) {
  struct Case {
    std::string bytes;
    int64_t startsAt;
  } cases[] = {{"BDOC" + std::string(8, 'x') + "data", 12}, {"PK\x03\x04" + std::string(12, 'y'), 0}};
  // The first case starts with the four-letter mark and 8 more bytes, so reading begins at 4 + 8 =
  // 12; the second starts with the zip signature and is read from 0.
  for (const auto& c : cases) {
    ScriptReader r;
    int64_t pos = -1;
    TMemoryStream m;
    m.WriteBuffer(c.bytes.data(), int64_t(c.bytes.size()));
    m.SetPosition(0);
    // ReadStream runs the script, so the position recorded is where the load began reading.
    r.script = [&](ScriptReader&) { pos = m.Position(); };
    r.LoadFromMarkedStream(m);
    EXPECT_EQ(pos, c.startsAt);
  }
  ScriptReader r;
  TMemoryStream shortStream;
  shortStream.WriteBuffer("BDOC", 4);
  shortStream.SetPosition(0);
  // The mark alone, without the 8 bytes after it, cannot be skipped and raises EReadError.
  EXPECT_THROW(r.LoadFromMarkedStream(shortStream), EReadError);
}

TEST(ReaderBase, ColumnNaming) {
  struct Name {
    int number;
    const char* name;
  } names[] = {{0, ""}, {-3, ""}, {1, "A"}, {26, "Z"}, {27, "AA"}, {702, "ZZ"}, {703, "AAA"}, {16384, "XFD"}};
  // Numbers are 1-based in base 26 with no zero digit: 27 = 26 + 1 is AA, 702 = 26 × 26 + 26 is
  // ZZ, 703 is AAA; zero and negatives give an empty name.
  for (const auto& n : names) EXPECT_EQ(ColumnName(n.number), n.name) << n.number;
  struct Index {
    const char* name;
    int count;
    int index;
  } indexes[] = {{"aa", 100, 26}, {"A1", 100, -1}, {"ZZ", 100, -1}, {"ZZ", 702, 701},
                 {"", 10, -1},    {"a", 0, -1},    {"ZZZZZZZZZZZZZZ", INT32_MAX, -1}};
  // ColumnIndex ignores case and returns 0-based indexes (aa gives 26). It gives -1 for a name
  // with other characters, an index not below the count (ZZ is 701, past 100 columns), an empty
  // name, a zero count and a name too long to fit.
  for (const auto& i : indexes) EXPECT_EQ(ColumnIndex(i.name, i.count), i.index) << i.name;

  TStringList list;
  // With no names given, the list holds A, B and C, each paired with its 1-based number.
  FillColumnNames(3, "", list);
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Strings(2), "C");
  EXPECT_EQ(list.Objects(2), 3);
  // The text is split at semicolons and the trailing empty piece adds no entry; the empty name and
  // zz, which is past five columns, get -1.
  FillColumnNames(5, "b;;zz;", list);
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Strings(1), "");
  EXPECT_EQ(list.Objects(0), 1);
  EXPECT_EQ(list.Objects(1), -1);
  EXPECT_EQ(list.Objects(2), -1);
}

TEST(ReaderBase, IsNanBits) {
  struct Case {
    double v;
    bool nan;
  } cases[] = {{1.0, false},
               {0.0, false},
               {std::numeric_limits<double>::infinity(), true},
               {-std::numeric_limits<double>::infinity(), true},
               {std::numeric_limits<double>::quiet_NaN(), true},
               {1e308, true},
               {1e306, false},
               {std::ldexp(1.0, 1017), false},  // high word exactly 0x7F800000
               {std::ldexp(1.5, 1017), true}};
  // The magnitude's high word decides: above 0x7F800000 counts, so infinities, NaN and 1e308
  // (binary exponent 1023) do, 1e306 (exponent 1016) and 2^1017 itself do not, and 1.5 × 2^1017
  // does.
  for (const auto& c : cases) EXPECT_EQ(IsNanBits(c.v), c.nan) << c.v;
}
