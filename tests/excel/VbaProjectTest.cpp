// VBA projects: the compressed container, the dir stream's modules, the
// sources in .xls files and in a package's vbaProject.bin, and the same
// texts as an independent reading of the corpus files gives.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "../container/ZipBuilder.h"
#include "BiffWriter.h"
#include "VbaWriter.h"
#include "XlsxPackage.h"
#include "excel/VoXLS.h"
#include "platform/Streams.h"

namespace gridlark {
namespace {

using test::BiffWriter;
using test::Bytes;
using test::CompoundWriter;
using test::VbaModule;

std::string Decompress(const std::vector<uint8_t>& data, size_t limit = SIZE_MAX) {
  std::string out;
  DecompressVBAContainer(ByteView(data.data(), data.size()), 0, out, limit);
  return out;
}

TEST(VbaContainer, ChunksAndTokens) {
  const std::string stored(4096, 'x');
  struct Case {
    const char* what;
    Bytes container;
    std::string expected;
  } cases[] = {
      // Flag byte 0x08: three literals, then a copy token of offset 3 and
      // length 6 (12 length bits while 16 bytes or fewer are made).
      {"literals and a copy", Bytes().u8(1).u16(0xB005).u8(0x08).str("abc").u16(0x2003), "abcabcabc"},
      // A chunk whose flag says stored is taken as it stands.
      {"stored chunk", Bytes().u8(1).u16(0x3FFF).str(stored).u16(0xB002).u8(0).str("yz"), stored + "yz"},
      {"no container signature", Bytes().u8(2).u16(0xB002).u8(0).str("ab"), ""},
      {"chunk signature not 0b011", Bytes().u8(1).u16(0xB002).u8(0).str("ab").u16(0xA002).u8(0).str("cd"), "ab"},
      {"chunk longer than the data", Bytes().u8(1).u16(0xB0FF).u8(0).str("abc"), "abc"},
      // A copy from before the chunk's start: nothing after it is trusted.
      {"copy before the chunk", Bytes().u8(1).u16(0xB006).u8(0x02).str("a").u16(0x1000).str("bcd"), "a"},
      {"copy into the chunk before", Bytes().u8(1).u16(0x3FFF).str(stored).u16(0xB002).u8(0x01).u16(0x0000), stored},
      // A copy of 4098 bytes after one: the chunk ends at 4096.
      {"copy beyond the chunk", Bytes().u8(1).u16(0xB003).u8(0x02).str("z").u16(0x0FFF), std::string(4096, 'z')},
      {"copy token cut short", Bytes().u8(1).u16(0xB003).u8(0x02).str("a").u8(0x00), "a"},
      {"empty", Bytes(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Decompress(c.container.data), c.expected);
  }
  EXPECT_EQ(Decompress(test::VbaContainer(std::string(10000, 'q')), 5000), std::string(5000, 'q'));
  const std::string text = "Sub A()\r\n" + std::string(9000, '.') + "\r\nEnd Sub";
  EXPECT_EQ(Decompress(test::VbaContainer(text)), text);
}

const std::vector<VbaModule> kModules = {
    {"ThisWorkbook", "ThisWorkbook", "Attribute VB_Name = \"ThisWorkbook\"\r\n", 120, true, ""},
    {"Gone", "Gone", "never read", 0, false, ""},
    // Matched by stream name, in any letter case.
    {"Module1", "MODULE1", "Sub Hello()\r\n  MsgBox \"Hi\"\r\nEnd Sub\r\n", 333, true, "Module1"},
    {"Empty", "Empty", "", 10, true, ""},
};

const std::string kMacros =
    "'===================================\r\n'  Macro(s) from ThisWorkbook\r\n"
    "'===================================\r\nAttribute VB_Name = \"ThisWorkbook\"\r\n\r\n\r\n"
    "'===================================\r\n'  Macro(s) from Module1\r\n"
    "'===================================\r\nSub Hello()\r\n  MsgBox \"Hi\"\r\nEnd Sub\r\n\r\n\r\n";

std::vector<uint8_t> XlsWithProject() {
  BiffWriter w;
  w.Bof(0x0809, 0x0600, 0x0005);
  const size_t offset = w.Pos() + 4;
  Bytes sheet;
  sheet.u32(0).u16(0);
  w.Rec(0x0085, test::Biff8Text(sheet, u"S", false));
  w.Eof();
  w.PatchU32(offset, uint32_t(w.Pos()));
  w.Bof(0x0809, 0x0600, 0x0010).Rec(0x0203, Bytes().u16(0).u16(0).u16(0).f64(5)).Eof();
  CompoundWriter doc;
  doc.AddStream(0, u"Workbook", w.data);
  AddVbaProject(doc, doc.AddStorage(0, u"_VBA_PROJECT_CUR"), kModules);
  return doc.Build();
}

std::unique_ptr<TMSExcel> LoadXls(const std::vector<uint8_t>& bytes, TVoxParseItems items) {
  auto x = std::make_unique<TMSExcel>();
  x->ParseItems = items;
  TMemoryStream stream(bytes);
  x->LoadFromStream(stream);
  return x;
}

TEST(VbaProject, XlsModulesInDirOrder) {
  const auto x = LoadXls(XlsWithProject(), kDefaultParseItems | ipiVBA);
  EXPECT_EQ(test::CellText(x->Sheets.Items(0).Cells, 0, 0), "5");
  ASSERT_EQ(x->VBAProject.size(), 4u);
  EXPECT_EQ(x->VBAProject[2].Name, u"Module1");
  EXPECT_EQ(x->VBAProject[2].StreamName, u"MODULE1");
  EXPECT_EQ(x->VBAProject[2].SourceOffset, 333u);
  EXPECT_EQ(x->VBAProject[1].Source, "");  // no stream of that name
  EXPECT_EQ(x->VBAProjectText, "ID=\"{00000000-0000-0000-0000-000000000000}\"\r\n");
  EXPECT_EQ(x->VBACodePage, 1252u);
  EXPECT_EQ(x->Macros, kMacros);
  // Without ipiVBA nothing of it is read; with ipiVBA alone no cell is.
  const auto plain = LoadXls(XlsWithProject(), kDefaultParseItems);
  EXPECT_TRUE(plain->Macros.empty());
  EXPECT_TRUE(plain->VBAProject.empty());
  const auto only = LoadXls(XlsWithProject(), ipiVBA);
  EXPECT_EQ(only->Macros, kMacros);
  EXPECT_EQ(only->Sheets.Count(), 0);
}

TEST(VbaProject, PackagePartReadLikeTheXlsStorage) {
  CompoundWriter bin;
  AddVbaProject(bin, 0, kModules);
  const std::vector<uint8_t> project = bin.Build();
  test::Book book({"<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"});
  book.extra.emplace_back("xl/vbaProject.bin", std::string(project.begin(), project.end()));
  TMSExcelX x;
  x.ParseItems |= ipiVBA;
  TMemoryStream stream(book.Bytes());
  x.LoadFromStream(stream);
  EXPECT_EQ(x.Macros, kMacros);
  EXPECT_EQ(test::Cell(x, 0, 0), "1");
  // A part that is no compound document fails as storage does.
  test::Book broken({""});
  broken.extra.emplace_back("xl/vbaProject.bin", "not a compound document");
  TMSExcelX y;
  y.ParseItems |= ipiVBA;
  TMemoryStream other(broken.Bytes());
  EXPECT_ANY_THROW(y.LoadFromStream(other));
}

TEST(VbaProject, HostileDirAndModules) {
  // A dir stream whose records run past its end, a module offset beyond its
  // stream, a module container that expands far and a second module naming
  // the same stream: bounded, no crash, each stream read once.
  std::vector<VbaModule> modules = {
      {"Far", "Far", "x", 100, true, ""}, {"Big", "Big", "", 0, true, ""}, {"Again", "bIG", "", 0, false, ""}};
  CompoundWriter doc;
  const int cur = doc.AddStorage(0, u"_VBA_PROJECT_CUR");
  doc.AddStream(cur, u"PROJECT", {'I', 'D'});
  const int vba = doc.AddStorage(cur, u"VBA");
  std::vector<uint8_t> dir = test::VbaDirRecords(modules);
  dir.resize(dir.size() - 6);                                        // no terminator
  dir.insert(dir.end(), {0x19, 0x00, 0xFF, 0xFF, 0xFF, 0x7F, 'X'});  // a name claiming 2 GB
  doc.AddStream(vba, u"dir", test::VbaContainer(std::string(dir.begin(), dir.end())));
  doc.AddStream(vba, u"Far", {0x01, 0x02});
  // Every chunk: one literal and one copy of 4095 bytes, 4096 bytes from 6.
  Bytes big;
  big.u8(1);
  for (int i = 0; i < 2000; ++i) big.u16(0xB003).u8(0x02).str("z").u16(0x0FFF);
  doc.AddStream(vba, u"Big", big.data);
  doc.AddStream(0, u"Workbook", {});
  const auto x = LoadXls(doc.Build(), ipiVBA);
  ASSERT_GE(x->VBAProject.size(), 3u);
  EXPECT_EQ(x->VBAProject[0].Source, "");
  EXPECT_EQ(x->VBAProject[1].Source, std::string(2000 * 4096, 'z'));
  EXPECT_EQ(x->VBAProject[2].Source, "");
}

TEST(VbaProject, ProjectStreamReadWhole) {
  // Longer than 65,536 bytes: once read modulo that length.
  std::string text;
  while (text.size() < 70000) text += "Module=Module" + std::to_string(text.size()) + "\r\n";
  CompoundWriter doc;
  AddVbaProject(doc, doc.AddStorage(0, u"_VBA_PROJECT_CUR"), kModules, text);
  doc.AddStream(0, u"Workbook", {});
  const auto x = LoadXls(doc.Build(), ipiVBA);
  EXPECT_EQ(x->VBAProjectText, text);
  EXPECT_EQ(x->Macros, kMacros);
}

TEST(VbaProject, ModulesBeyondAProjectsShareAreLeftOut) {
  // Seven bytes of dir records name a module; 70,000 of them are more than
  // any project holds.
  std::string dir;
  for (int i = 0; i < 70000; ++i) dir += std::string("\x19\x00\x01\x00\x00\x00M", 7);
  CompoundWriter doc;
  const int vba = doc.AddStorage(doc.AddStorage(0, u"_VBA_PROJECT_CUR"), u"VBA");
  doc.AddStream(vba, u"dir", test::VbaContainer(dir));
  doc.AddStream(0, u"Workbook", {});
  EXPECT_EQ(LoadXls(doc.Build(), ipiVBA)->VBAProject.size(), 65536u);
}

// The corpus files with VBA projects give the sources an independent
// reading gives: scripts/vba_sources.py, over python3-olefile.
TEST(VbaProject, CorpusSourcesMatchAnIndependentReading) {
  REQUIRE_CORPUS();
  const std::string python = "/usr/bin/python3";
  if (std::system((python + " -c 'import olefile' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "python3-olefile is not installed; skipped";
  for (const char* file : {"xls/BlankSheetTypes.xls", "xls/Test97J.xls", "xls/Test_git_issue_532_mulcells.xls",
                           "xls/number_format_russian.xls", "xlsm/BlankSheetTypes.xlsm", "xlsm/macro01.xlsm",
                           "xlsm/number_format_russian.xlsm", "xlsm/vba.xlsm", "xlsb/number_format_russian.xlsb"}) {
    SCOPED_TRACE(file);
    const std::string path = test::CorpusPath(file);
    std::string expected;
    FILE* pipe = popen((python + " " GRIDLARK_SOURCE_DIR "/scripts/vba_sources.py '" + path + "'").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) expected.append(buf, n);
    ASSERT_EQ(pclose(pipe), 0);
    ASSERT_FALSE(expected.empty());
    std::unique_ptr<TCustomMSExcel> x;
    if (path.ends_with(".xls"))
      x = std::make_unique<TMSExcel>();
    else
      x = std::make_unique<TMSExcelX>();
    x->ParseItems = ipiVBA;
    x->LoadFromFile(path);
    EXPECT_EQ(x->Macros, expected);
  }
}

}  // namespace
}  // namespace gridlark
