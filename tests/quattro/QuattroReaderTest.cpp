// The Quattro Pro reader over small record files written record by record.
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <tuple>

#include "QuattroWriter.h"
#include "quattro/VoWQ.h"

namespace gridlark::test {
namespace {

void LoadInto(TQuattroPro& reader, const std::vector<uint8_t>& bytes) {
  TSpanStream stream(bytes);
  reader.ReadRecordFile(stream);
}

// The message of the error that ends the load, or "" when it completes.
std::string LoadError(TQuattroPro& reader, const std::vector<uint8_t>& bytes) {
  try {
    LoadInto(reader, bytes);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

const TVoxCell* CellAt(TQuattroPro& reader, int sheet, int row, int col) {
  if (sheet >= reader.Sheets.Count()) return nullptr;
  TSpreadSheetCells& cells = reader.Sheets.Items(sheet).Cells;
  return row < cells.Count() ? cells.GetCell(col, row) : nullptr;
}

std::string Text(TQuattroPro& reader, int sheet, int row, int col) {
  return sheet < reader.Sheets.Count() ? CellText(reader.Sheets.Items(sheet).Cells, row, col) : "<no sheet>";
}

struct Generation {
  const char* name;
  QLayout layout;
  uint16_t bof;
  TWQVersion version;
};
const Generation kGenerations[] = {
    {"WQ1", QLayout::WQ1, kBofWQ1, qvWQ1}, {"WQ2", QLayout::WQ2, kBofWQ2, qvWQ2}, {"WB1", QLayout::WB, kBofWB1, qvWB1},
    {"WB2", QLayout::WB, kBofWB2, qvWB2},  {"WB3", QLayout::WB, kBofWB3, qvWB3},
};

// Row 300 and column 258 need the high bytes of their words, which an
// address read from the wrong bytes loses.
TEST(QuattroReader, EachGenerationPlacesItsCells) {
  for (const Generation& g : kGenerations) {
    SCOPED_TRACE(g.name);
    QuattroWriter w(g.layout);
    w.Bof(g.bof).Integer(2, 300, -5).Number(1, 1, 2.5).Label(0, 0, '\'', "name");
    if (g.layout != QLayout::WB) w.Number(258, 3, 7.25);
    TQuattroPro reader;
    std::vector<std::tuple<int, int, int, int>> seen;  // sheet, row, column, format
    reader.OnCellValue = [&](TCustomSpreadSheetFile*, int32_t s, int32_t r, int32_t c, int32_t f, const Variant&,
                             TAlignment, TVoxCellType) { seen.emplace_back(s, r, c, f); };
    LoadInto(reader, w.Eof().Data());
    EXPECT_EQ(reader.Version, g.version);
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[0], std::make_tuple(0, 300, 2, 0x0F));
    EXPECT_EQ(seen[1], std::make_tuple(0, 1, 1, 0x0F));
    EXPECT_EQ(seen[2], std::make_tuple(0, 0, 0, 0x0F));
    if (g.layout != QLayout::WB) {
      EXPECT_EQ(seen[3], std::make_tuple(0, 3, 258, 0x0F));
    }

    TQuattroPro store;
    LoadInto(store, w.Data());
    const TVoxCell* cell = CellAt(store, 0, 300, 2);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->Value, Variant(int32_t(-5)));
    EXPECT_EQ(cell->Alignment, taRightJustify);
    EXPECT_EQ(cell->CellType, ictInteger);
    EXPECT_EQ(Text(store, 0, 1, 1), "2.5");
    EXPECT_EQ(Text(store, 0, 0, 0), "name");
  }
}

TEST(QuattroReader, WindowsCellsNameTheirSheet) {
  TQuattroPro reader;
  LoadInto(reader, QuattroWriter().Bof(kBofWB3).Number(1, 4, 3.5, 2).Eof().Data());
  ASSERT_EQ(reader.Sheets.Count(), 3);
  EXPECT_EQ(Text(reader, 2, 4, 1), "3.5");
}

TEST(QuattroReader, LabelPrefixesAlignInEveryGeneration) {
  const std::tuple<char, TAlignment> prefixes[] = {
      {'^', taCenter}, {'"', taRightJustify}, {'\'', taLeftJustify}, {'\\', taLeftJustify}, {'\0', taLeftJustify}};
  for (const Generation& g : kGenerations) {
    QuattroWriter w(g.layout);
    w.Bof(g.bof);
    int row = 0;
    // A text 34 characters long puts a double quote where the DOS formats
    // keep the length byte.
    for (const auto& [prefix, align] : prefixes) w.Label(0, row++, prefix, std::string(34, 'x'));
    TQuattroPro reader;
    LoadInto(reader, w.Data());
    row = 0;
    for (const auto& [prefix, align] : prefixes) {
      const TVoxCell* cell = CellAt(reader, 0, row++, 0);
      ASSERT_NE(cell, nullptr) << g.name;
      EXPECT_EQ(cell->Value, Variant(WideString(34, u'x'))) << g.name;
      EXPECT_EQ(cell->Value.Type(), VarType::WideString);
      EXPECT_EQ(cell->Alignment, align) << g.name << " prefix " << int(prefix);
      EXPECT_EQ(cell->CellType, ictString);
    }
  }
}

// Quattro Pro for Windows leaves earlier contents of a cell after the NUL
// that ends its text.
TEST(QuattroReader, WindowsTextsEndAtTheirNul) {
  QuattroWriter w;
  w.Bof(kBofWB2)
      .Record(0x0F, w.Cell(0, 0).u8('\'').str("Money").u8(0).u8(0).str("z/\xFF").u8(0))
      .Record(0x33, w.Cell(1, 0).u8('\'').str("Full House: 30").u8(0).str(" 500").u8(0).u8(0))
      .Record(0x0F, w.Cell(2, 0).u8('^').str("no end"));
  TQuattroPro reader;
  LoadInto(reader, w.Data());
  EXPECT_EQ(Text(reader, 0, 0, 0), "Money");
  EXPECT_EQ(Text(reader, 0, 0, 1), "Full House: 30");
  EXPECT_EQ(Text(reader, 0, 0, 2), "no end");
}

// DOS texts are in the PC's code page 437, Windows texts in the ANSI page.
TEST(QuattroReader, TextsDecodeInTheCodePageOfTheirGeneration) {
  const std::string bytes = "caf\x82 \x9B\xE1\x80";
  for (const Generation& g : kGenerations) {
    TQuattroPro reader;
    LoadInto(reader, QuattroWriter(g.layout).Bof(g.bof).Label(0, 0, '\'', bytes).Data());
    const std::string expected = g.layout == QLayout::WB ? "caf\u201A \u203A\u00E1\u20AC" : "caf\u00E9 \u00A2\u00DF\u00C7";
    EXPECT_EQ(Text(reader, 0, 0, 0), expected) << g.name;
  }
}

TEST(QuattroReader, NumberValues) {
  for (const Generation& g : kGenerations) {
    SCOPED_TRACE(g.name);
    QuattroWriter w(g.layout);
    w.Bof(g.bof).Integer(0, 0, -1).Integer(0, 1, 32767).Number(0, 2, -0.125).Blank(0, 3);
    TQuattroPro reader;
    int blanks = 0;
    reader.LoadNULLs = true;  // blank cells reach a handler only when asked for
    reader.Load();
    const TOnCellValue store = reader.OnCellValue;
    reader.OnCellValue = [&](TCustomSpreadSheetFile* s, int32_t sh, int32_t r, int32_t c, int32_t f, const Variant& v,
                             TAlignment a, TVoxCellType t) {
      if (t == ictEmpty && v.Type() == VarType::Null) ++blanks;
      store(s, sh, r, c, f, v, a, t);
    };
    LoadInto(reader, w.Data());
    EXPECT_EQ(Text(reader, 0, 0, 0), "-1");
    EXPECT_EQ(Text(reader, 0, 1, 0), "32767");
    EXPECT_EQ(Text(reader, 0, 2, 0), "-0.125");
    EXPECT_EQ(CellAt(reader, 0, 2, 0)->CellType, ictDecimal);
    EXPECT_EQ(CellAt(reader, 0, 2, 0)->Alignment, taRightJustify);
    EXPECT_EQ(blanks, 1);
    EXPECT_EQ(Text(reader, 0, 3, 0), "<hole>");
  }
}

TEST(QuattroReader, FormulasShowTheirStoredValues) {
  const uint64_t kInfinity = 0x7FF0000000000000ull, kTextResult = 0x7FF0000100560000ull;
  for (const Generation& g : kGenerations) {
    SCOPED_TRACE(g.name);
    QuattroWriter w(g.layout);
    w.Bof(g.bof)
        .Formula(0, 0, 1362.35)
        .FormulaBits(0, 1, kInfinity)
        .FormulaBits(0, 2, kTextResult)
        .FormulaText(0, 2, "bitsgalore.org")
        .Formula(0, 3, 0);
    TQuattroPro reader;
    LoadInto(reader, w.Data());
    const TVoxCell* cell = CellAt(reader, 0, 0, 0);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->Value, Variant(1362.35));
    EXPECT_EQ(cell->Alignment, taLeftJustify);
    EXPECT_EQ(cell->CellType, ictDecimal);
    EXPECT_EQ(Text(reader, 0, 1, 0), "0");
    EXPECT_EQ(Text(reader, 0, 2, 0), "bitsgalore.org");
    EXPECT_EQ(CellAt(reader, 0, 2, 0)->CellType, ictString);
    EXPECT_EQ(Text(reader, 0, 3, 0), "0");
  }
}

// The byte after the address of a .WQ2 cell is its format (0xFF for the
// default), not a kind of formula value.
TEST(QuattroReader, Wq2FormulaWithDefaultFormatKeepsItsValue) {
  QuattroWriter w(QLayout::WQ2);
  w.Bof(kBofWQ2).Record(0x10, w.Cell(1, 14, 0, 0xFF).f64(683.93).u16(1).u8(3));
  TQuattroPro reader;
  LoadInto(reader, w.Data());
  EXPECT_EQ(Text(reader, 0, 14, 1), "683.93");
}

TEST(QuattroReader, BeginningOfFileWords) {
  const std::tuple<uint16_t, TWQVersion> known[] = {
      {0x0101, qvWQ1}, {0x5120, qvWQ1}, {0x0102, qvWQ2}, {0x5121, qvWQ2}, {0x0A0B, qvWKQ},
      {0x1001, qvWB1}, {0x1002, qvWB2}, {0x1007, qvWB3},
  };
  for (const auto& [word, version] : known) {
    TQuattroPro reader;
    LoadInto(reader, QuattroWriter().Bof(word).Data());
    EXPECT_EQ(reader.Version, version) << word;
  }
  // 0x0017 and a record too short for a word name no format: the version
  // of the previous load stays.
  TQuattroPro reader;
  LoadInto(reader, QuattroWriter().Bof(0x1002).Data());
  LoadInto(reader, QuattroWriter().Bof(0x0017).Record(0, Bytes()).Record(0, Bytes().u8(7)).Data());
  EXPECT_EQ(reader.Version, qvWB2);
  TQuattroPro fresh;
  LoadInto(fresh, QuattroWriter().Bof(0x0017).Data());
  EXPECT_EQ(fresh.Version, qvUnknown);

  TQuattroPro bad;
  EXPECT_EQ(LoadError(bad, QuattroWriter().Bof(0x0404).Integer(0, 0, 1).Data()), "Invalid file version or file format.");
  // A handler that clears Abort lets the load go on.
  TQuattroPro tolerant;
  int errors = 0;
  tolerant.OnErrorProcess = [&](TCustomSpreadSheetFile*, const std::exception&, bool& abort) {
    ++errors;
    abort = false;
  };
  EXPECT_EQ(LoadError(tolerant, QuattroWriter().Bof(0x0404).Bof(0x1002).Integer(0, 0, 1).Data()), "");
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(Text(tolerant, 0, 0, 0), "1");
}

TEST(QuattroReader, WindowsSheetRecordsNameAndPlaceSheets) {
  QuattroWriter w;
  w.Bof(kBofWB2)
      .Record(6, Bytes().zeros(8))  // dimensions: makes sheet 0 exist before its begin record
      .SheetBegin(0)
      .SheetName("Opening")
      .Label(0, 0, '\'', "first", 0)
      .SheetEnd(0)
      .SheetBegin(2)
      .Record(0xCC, Bytes().str("Cards"))  // without the closing NUL
      .Number(1, 1, 4, 2)
      .SheetEnd(2)
      .Eof();
  TQuattroPro reader;
  std::vector<std::pair<WideString, int>> announced;
  reader.Load();
  const TOnSheet store = reader.OnSheet;
  reader.OnSheet = [&](TCustomSpreadSheetFile* s, const WideString& caption, int32_t index, bool& skip) {
    announced.emplace_back(caption, index);
    store(s, caption, index, skip);
  };
  LoadInto(reader, w.Data());
  // Sheet 0 already existed: no announcement for it; sheet 1 gets its
  // default caption so that sheet 2 lands on its own index.
  const std::vector<std::pair<WideString, int>> expected = {{u"Sheet2", 1}, {u"Sheet3", 2}};
  EXPECT_EQ(announced, expected);
  ASSERT_EQ(reader.Sheets.Count(), 3);
  EXPECT_EQ(reader.Sheets.Items(0).Caption, u"Opening");
  EXPECT_EQ(reader.Sheets.Items(1).Caption, u"Sheet2");
  EXPECT_EQ(reader.Sheets.Items(2).Caption, u"Cards");
  EXPECT_EQ(Text(reader, 0, 0, 0), "first");
  EXPECT_EQ(Text(reader, 2, 1, 1), "4");
}

// In the DOS formats these record numbers hold settings of the one sheet.
TEST(QuattroReader, DosFilesHaveOneSheet) {
  for (const QLayout layout : {QLayout::WQ1, QLayout::WQ2}) {
    QuattroWriter w(layout);
    w.Bof(layout == QLayout::WQ1 ? kBofWQ1 : kBofWQ2)
        .Record(0xCC, Bytes().u8(0x88).u8(0x14))
        .Record(0xCB, Bytes().u8(0xFF).zeros(71))
        .Record(0xCA, Bytes().u8(3))
        .Integer(0, 2, 4001)
        .Eof();
    TQuattroPro reader;
    LoadInto(reader, w.Data());
    ASSERT_EQ(reader.Sheets.Count(), 1);
    EXPECT_EQ(reader.Sheets.Items(0).Caption, u"Sheet1");
    EXPECT_EQ(Text(reader, 0, 2, 0), "4001");
  }
}

TEST(QuattroReader, DimensionsAndColumnWidths) {
  struct Case {
    QLayout layout;
    uint16_t bof;
    Bytes dimensions;
  };
  const Case cases[] = {
      {QLayout::WQ1, kBofWQ1, Bytes().u16(0).u16(1).u16(13).u16(83)},
      {QLayout::WQ2, kBofWQ2, Bytes().u16(0).u16(1).u16(0).u16(13).u16(83).u16(0)},
      {QLayout::WB, kBofWB2, Bytes().u8(0).u8(0).u16(1).u8(13).u8(5).u16(83)},
  };
  for (const Case& c : cases) {
    std::vector<std::array<int, 5>> dims;
    std::vector<std::array<int, 3>> widths;
    TQuattroPro reader;
    reader.OnDimensions = [&](TCustomSpreadSheetFile*, int32_t s, int32_t fr, int32_t lr, int32_t fc, int32_t lc) {
      dims.push_back({s, fr, lr, fc, lc});
    };
    reader.OnColumnWidth = [&](TCustomSpreadSheetFile*, int32_t s, int32_t col, int32_t w) {
      widths.push_back({s, col, w});
    };
    QuattroWriter w(c.layout);
    w.Bof(c.bof)
        .Record(6, c.dimensions)
        .Record(8, Bytes().u16(1).u8(12))  // column word, width byte
        // First and last row of columns 0 and 1: no widths.
        .Record(150, Bytes().u16(0).u16(0).u16(83).u16(1).u16(0).u16(83));
    LoadInto(reader, w.Data());
    const std::vector<std::array<int, 5>> expectDims = {{0, 1, 83, 0, 13}};
    EXPECT_EQ(dims, expectDims);
    const std::vector<std::array<int, 3>> expectWidths = {{0, 1, 12}};
    EXPECT_EQ(widths, expectWidths);
  }
}

TEST(QuattroReader, RecordsLongShortAndCutOff) {
  // A label longer than any fixed record buffer is read whole.
  const std::string longText(40000, 'q');
  QuattroWriter w;
  w.Bof(kBofWB2).Label(0, 0, '\'', longText).Record(0x0E, w.Cell(1, 0).u8(0x40));  // number without its value
  TQuattroPro reader;
  std::vector<uint16_t> lengths;
  reader.OnRecord = [&](TCustomSpreadSheetFile*, TBIFFRecordHeader header, std::span<const uint8_t> data) {
    lengths.push_back(header.RecLen);
    EXPECT_EQ(data.size(), header.RecLen);
  };
  std::vector<uint8_t> bytes = w.Data();
  LoadInto(reader, bytes);
  EXPECT_EQ(lengths, (std::vector<uint16_t>{2, 40008, 7}));
  EXPECT_EQ(Text(reader, 0, 0, 0), longText);
  EXPECT_EQ(Text(reader, 0, 0, 1), "<hole>");  // no value, no cell

  // A last record cut short is decoded with what is there; a header cut
  // short is no record.
  bytes = QuattroWriter().Bof(kBofWB2).Label(0, 0, '\'', "truncated text").Data();
  bytes.resize(bytes.size() - 6);
  TQuattroPro cut;
  lengths.clear();
  cut.OnRecord = [&](TCustomSpreadSheetFile*, TBIFFRecordHeader header, std::span<const uint8_t> data) {
    lengths.push_back(uint16_t(data.size()));
  };
  LoadInto(cut, bytes);
  EXPECT_EQ(Text(cut, 0, 0, 0), "truncated");
  bytes = QuattroWriter().Bof(kBofWB2).Data();
  bytes.insert(bytes.end(), {0x0E, 0x00, 0x0E});
  lengths.clear();
  LoadInto(cut, bytes);
  EXPECT_EQ(lengths, std::vector<uint16_t>{2});
}

// A cell record cut short of the fields its value needs reports no cell
// and reaches OnRecord as it is; from its least length on it reports its
// cell. A last record cut off by the end of the file is decoded with the
// bytes it has, alike: a text keeps them, a number without its value is no
// cell.
TEST(QuattroReader, ShortCellRecordsReportNoCell) {
  const struct {
    QLayout layout;
    uint16_t type;
    size_t first;  // the least length that reports a cell
  } cases[] = {
      {QLayout::WQ1, 0x0C, 5}, {QLayout::WQ1, 0x0D, 7}, {QLayout::WQ1, 0x0E, 13}, {QLayout::WQ1, 0x0F, 5},
      {QLayout::WQ1, 0x10, 13}, {QLayout::WQ1, 0x33, 5}, {QLayout::WQ2, 0x0C, 6}, {QLayout::WQ2, 0x0D, 8},
      {QLayout::WQ2, 0x0E, 14}, {QLayout::WQ2, 0x0F, 6}, {QLayout::WQ2, 0x10, 14}, {QLayout::WQ2, 0x33, 6},
      {QLayout::WB, 0x0C, 6},   {QLayout::WB, 0x0D, 8},   {QLayout::WB, 0x0E, 14},  {QLayout::WB, 0x0F, 6},
      {QLayout::WB, 0x10, 14},  {QLayout::WB, 0x33, 6},
  };
  for (const auto& c : cases) {
    QuattroWriter whole(c.layout);
    whole.Bof(c.layout == QLayout::WQ1 ? kBofWQ1 : c.layout == QLayout::WQ2 ? kBofWQ2 : kBofWB2);
    const size_t start = whole.Data().size() + 4;
    switch (c.type) {
      case 0x0C: whole.Blank(1, 2); break;
      case 0x0D: whole.Integer(1, 2, 7); break;
      case 0x0E: whole.Number(1, 2, 1.5); break;
      case 0x0F: whole.Label(1, 2, '\'', "ab"); break;
      case 0x10: whole.Formula(1, 2, 2.5); break;
      default: whole.FormulaText(1, 2, "ab"); break;
    }
    const std::vector<uint8_t> body(whole.Data().begin() + ptrdiff_t(start), whole.Data().end());
    for (size_t length = 0; length <= c.first; ++length) {
      for (const bool cutFile : {false, true}) {
        std::vector<uint8_t> file = whole.Data();
        file.resize(start + length);
        if (!cutFile) {  // the record's own length says it is short
          file[start - 2] = uint8_t(length);
          file[start - 1] = 0;
        }
        TQuattroPro reader;
        test::RecordWatch watch;
        watch.Attach(reader, c.type, length);
        EXPECT_EQ(LoadError(reader, file), "");
        const std::string what = "type " + std::to_string(c.type) + ", " + std::to_string(length) + " of " +
                                 std::to_string(body.size()) + " bytes" + (cutFile ? " at the end of the file" : "");
        EXPECT_EQ(watch.cells, length < c.first ? 0 : 1) << what;
        EXPECT_EQ(watch.seen, 1) << what;
      }
    }
  }
}

TEST(QuattroReader, LoadFromFileReadsRecordFiles) {
  const std::string path =
      WriteTempFile("book.wb1", QuattroWriter().Bof(kBofWB1).Label(0, 0, '"', "Cost").Integer(1, 0, 950).Eof().Data());
  TQuattroPro reader;
  reader.LoadFromFile(path);
  EXPECT_EQ(reader.Version, qvWB1);
  EXPECT_EQ(Text(reader, 0, 0, 0), "Cost");
  EXPECT_EQ(Text(reader, 0, 0, 1), "950");
}

}  // namespace
}  // namespace gridlark::test
