// Defined names and formula records of BIFF workbooks, in the layout of
// each version, with their token bytes kept whole.
#include <gtest/gtest.h>

#include <memory>

#include "BiffWriter.h"
#include "excel/VoXLS.h"

namespace gridlark {
namespace {

using test::BiffWriter;
using test::Bytes;

std::vector<uint8_t> Kept(std::span<const uint8_t> kept) { return {kept.begin(), kept.end()}; }

std::vector<uint8_t> Tokens(size_t n) {
  std::vector<uint8_t> t(n);
  for (size_t i = 0; i < n; ++i) t[i] = uint8_t(i * 7 + 1);
  return t;
}

// Loads a plain file (BIFF2 to BIFF4) or a workbook stream (BIFF5, BIFF8).
std::unique_ptr<TMSExcel> LoadRecords(const BiffWriter& w, bool storage, std::u16string_view stream = u"Workbook") {
  auto x = std::make_unique<TMSExcel>();
  x->Load();
  if (storage)
    x->ReadWorkbookStream(ByteView(w.data), stream);
  else
    x->ReadPlainStream(ByteView(w.data));
  return x;
}

TEST(BiffNames, EachVersionKeepsItsNameAndTokens) {
  const std::vector<uint8_t> tokens = Tokens(5);
  struct Case {
    const char* what;
    uint16_t bofType, bofVersion;
    bool storage;
    Bytes name;
    WideString expected;
  } cases[] = {
      // Options, key, length, token length (a byte), the name, the tokens.
      {"BIFF2", 0x0009, 2, false, Bytes().u8(0).u8(0).u8(0).u8(3).u8(5).str("Two").raw(tokens), u"Two"},
      // Options, key, length, token length, the name at 6, the tokens right after it.
      {"BIFF3", 0x0209, 0, false, Bytes().u16(0).u8(0).u8(5).u16(5).str("Three").raw(tokens), u"Three"},
      {"BIFF4", 0x0409, 0, false, Bytes().u16(0).u8(0).u8(4).u16(5).str("Four").raw(tokens), u"Four"},
      // ... sheet index and four text lengths, the name at 14.
      {"BIFF5", 0x0809, 0x0500, true, Bytes().u16(0).u8(0).u8(4).u16(5).zeros(8).str("Five").raw(tokens), u"Five"},
      // An option byte at 14: 8-bit characters...
      {"BIFF8", 0x0809, 0x0600, true, Bytes().u16(0).u8(0).u8(5).u16(5).zeros(8).u8(0).str("Eight").raw(tokens),
       u"Eight"},
      // ... or 16-bit ones, kept also where the ANSI page has none.
      {"BIFF8 wide", 0x0809, 0x0600, true,
       Bytes().u16(0).u8(0).u8(3).u16(5).zeros(8).u8(1).u16(0x00C9).u16('t').u16(0x0414).raw(tokens),
       u"\u00C9t\u0414"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BiffWriter w;
    w.Bof(c.bofType, c.bofVersion, c.storage ? 0x0005 : 0x0010);
    w.Rec(c.bofType == 0x0009 ? 0x0018 : (c.storage ? 0x0018 : 0x0218), c.name);
    w.Eof();
    const auto x = LoadRecords(w, c.storage, c.bofVersion == 0x0500 ? u"Book" : u"Workbook");
    ASSERT_EQ(x->DefinedNames.size(), 1u);
    const TXLSName& name = x->DefinedNames[0];
    EXPECT_EQ(name.Name, c.expected);
    EXPECT_EQ(name.FormulaLength, 5);
    EXPECT_EQ(name.Formula, tokens);
  }
}

TEST(BiffNames, LongTokensAreKeptWhole) {
  // Beyond the 1026 and 1032 bytes older readers kept.
  const std::vector<uint8_t> long1 = Tokens(3000), long2 = Tokens(2500);
  BiffWriter w;
  w.Bof(0x0809, 0x0600, 0x0005);
  w.Rec(0x0018, Bytes().u16(0).u8(0).u8(1).u16(uint16_t(long1.size())).zeros(8).u8(0).str("N").raw(long1));
  w.Eof();
  w.Bof(0x0809, 0x0600, 0x0010);
  // Row, column, format, the result, flags, the chain word, the token length, the tokens.
  w.Rec(0x0006, Bytes().u16(4).u16(2).u16(0).f64(1).u16(0).u32(0).u16(uint16_t(long2.size())).raw(long2));
  // A token length beyond the record: what the record holds.
  w.Rec(0x0006, Bytes().u16(5).u16(3).u16(0).f64(2).u16(0).u32(0).u16(900).raw(Tokens(10)));
  w.Eof();
  const auto x = LoadRecords(w, true);
  ASSERT_EQ(x->DefinedNames.size(), 1u);
  EXPECT_EQ(x->DefinedNames[0].Formula, long1);
  ASSERT_EQ(x->Formulas.size(), 2u);
  const TXLSSharedFormula& f = x->Formulas[0];
  EXPECT_EQ(f.Own, 1);
  EXPECT_EQ(f.SheetNo, 0);
  EXPECT_EQ(f.FirstRow, 4);
  EXPECT_EQ(f.LastRow, 4);
  EXPECT_EQ(f.FirstCol, 2);
  EXPECT_EQ(f.LastCol, 2);
  EXPECT_EQ(f.TokenLength, long2.size());
  EXPECT_EQ(Kept(f.Tokens), long2);
  EXPECT_EQ(x->Formulas[1].TokenLength, 900);
  EXPECT_EQ(Kept(x->Formulas[1].Tokens), Tokens(10));
}

TEST(BiffNames, FormulaRecordsOfTheEarlierLayouts) {
  const std::vector<uint8_t> tokens = Tokens(4);
  struct Case {
    const char* what;
    uint16_t bofType, formulaType;
    Bytes record;
    int32_t sheet;
  } cases[] = {
      // Row, column, three attribute bytes, the result, a flags byte, the token length byte.
      {"BIFF2", 0x0009, 0x0006, Bytes().u16(1).u16(2).u8(0).u8(0).u8(0).f64(3).u8(0).u8(4).raw(tokens), 0},
      // Row, column, format, the result, flags, the token length at 16.
      {"BIFF3", 0x0209, 0x0206, Bytes().u16(1).u16(2).u16(0).f64(3).u16(0).u16(4).raw(tokens), -1},
      {"BIFF4", 0x0409, 0x0406, Bytes().u16(1).u16(2).u16(0).f64(3).u16(0).u16(4).raw(tokens), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BiffWriter w;
    w.Bof(c.bofType, c.bofType == 0x0009 ? 2 : 0, 0x0010).Rec(c.formulaType, c.record).Eof();
    const auto x = LoadRecords(w, false);
    ASSERT_EQ(x->Formulas.size(), 1u);
    EXPECT_EQ(x->Formulas[0].SheetNo, c.sheet);
    EXPECT_EQ(x->Formulas[0].FirstRow, 1);
    EXPECT_EQ(x->Formulas[0].FirstCol, 2);
    EXPECT_EQ(x->Formulas[0].TokenLength, 4);
    EXPECT_EQ(Kept(x->Formulas[0].Tokens), tokens);
  }
}

}  // namespace
}  // namespace gridlark
