// Hostile files, written at test time: each request runs in a child process
// under an address-space limit and a generous CPU limit, and must end in a
// complete page of bounded size, with the heading that says what happened.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "../container/CompoundWriter.h"
#include "../container/ZipBuilder.h"
#include "../excel/BiffWriter.h"
#include "../lotus/LotusWriter.h"
#include "TestSupport.h"

#if defined(__SANITIZE_ADDRESS__)
#define HOSTILE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HOSTILE_ASAN 1
#endif
#endif

namespace gridlark::test {
namespace {

struct Outcome {
  bool exited = false;
  int status = -1;
  int signal = 0;
  size_t size = 0;     // bytes written
  std::string head;    // the first bytes
  std::string tail;    // the last bytes
  double cpu = 0;      // seconds
};

constexpr size_t kKeep = 1 << 16;

// Runs the program on the query with at most MegaBytes of address space
// (not under AddressSanitizer, which reserves far more) and CpuSeconds of
// CPU time.
Outcome RunBounded(const std::string& query, int megaBytes = 256, int cpuSeconds = 200) {
  Outcome o;
  int fds[2];
  if (::pipe(fds) != 0) return o;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::close(fds[0]);
    ::close(fds[1]);
#ifndef HOSTILE_ASAN
    const rlimit as{rlim_t(megaBytes) << 20, rlim_t(megaBytes) << 20};
    ::setrlimit(RLIMIT_AS, &as);
#endif
    const rlimit cpu{rlim_t(cpuSeconds), rlim_t(cpuSeconds)};
    ::setrlimit(RLIMIT_CPU, &cpu);
    std::string exe = ProgramPath();
    std::string var = "QUERY_STRING=" + query;
    char* argv[] = {exe.data(), nullptr};
    char* envp[] = {var.data(), nullptr};
    ::execve(exe.c_str(), argv, envp);
    ::_exit(127);
  }
  ::close(fds[1]);
  char buf[65536];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) {
    if (o.head.size() < kKeep) o.head.append(buf, std::min(size_t(n), kKeep - o.head.size()));
    o.tail.append(buf, size_t(n));
    if (o.tail.size() > 2 * kKeep) o.tail.erase(0, o.tail.size() - kKeep);
    o.size += size_t(n);
  }
  ::close(fds[0]);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  o.exited = WIFEXITED(status);
  o.status = o.exited ? WEXITSTATUS(status) : -1;
  o.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  o.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
          1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
  return o;
}

// The program answered the file with a complete page that holds Expected
// and is no larger than MaxBytes.
void ExpectPage(const std::string& path, const std::string& expected, size_t maxBytes = 24 << 20,
                int megaBytes = 256) {
  SCOPED_TRACE(path);
  const Outcome o = RunBounded("filename=" + path + "&hideabout=1", megaBytes);
  EXPECT_TRUE(o.exited) << "signal " << o.signal;
  EXPECT_EQ(o.status, 0);
  EXPECT_TRUE(o.tail.ends_with("</html>\r\n")) << o.tail.substr(o.tail.size() > 300 ? o.tail.size() - 300 : 0);
  EXPECT_NE((o.head + o.tail).find(expected), std::string::npos) << o.head.substr(0, 600);
  EXPECT_LE(o.size, maxBytes);
  std::printf("  %s: %zu bytes, %.2f s CPU\n", path.substr(path.rfind('-') + 1).c_str(), o.size, o.cpu);
}

std::string Repeat(std::string_view piece, size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// An .xlsx package with the given worksheets and other parts.
std::vector<uint8_t> Xlsx(const std::vector<std::string>& sheets, const std::vector<std::pair<std::string, std::string>>&
                                                                      extra = {}) {
  std::string workbook = "<workbook><sheets>", rels = "<Relationships>";
  for (size_t i = 0; i < sheets.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    workbook += "<sheet name=\"S" + n + "\" r:id=\"rId" + n + "\"/>";
    rels += "<Relationship Id=\"rId" + n + "\" Target=\"worksheets/sheet" + n + ".xml\"/>";
  }
  ZipBuilder zip;
  zip.Add("xl/workbook.xml", workbook + "</sheets></workbook>");
  zip.Add("xl/_rels/workbook.xml.rels", rels + "</Relationships>");
  for (size_t i = 0; i < sheets.size(); ++i) zip.Add("xl/worksheets/sheet" + std::to_string(i + 1) + ".xml", sheets[i]);
  for (const auto& [name, content] : extra) zip.Add(name, content);
  return zip.Build();
}

const std::string kOneCell = "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData></worksheet>";

TEST(Hostile, PackagePartsThatExpandWithoutMeasure) {
  // Styles of one element with millions of children; shared strings of
  // millions of empty items; a worksheet whose comment never ends.
  ExpectPage(WriteTempFile("styles.xlsx", Xlsx({kOneCell}, {{"xl/styles.xml", "<styleSheet><cellXfs>" +
                                                                                  Repeat("<xf/>", 5'000'000) +
                                                                                  "</cellXfs></styleSheet>"}})),
             "more than 100 times its stored size");
  ExpectPage(WriteTempFile("sst.xlsx", Xlsx({kOneCell}, {{"xl/sharedStrings.xml",
                                                          "<sst>" + Repeat("<si/>", 8'000'000) + "</sst>"}})),
             "more than 100 times its stored size");
  ExpectPage(WriteTempFile("comment.xlsx", Xlsx({"<worksheet><sheetData><!--" + std::string(100 << 20, 'a')})),
             "more than 100 times its stored size");
}

TEST(Hostile, TreesOfSmallPartsAreCapped) {
  // Elements with varied names compress too little for the ratio rule; the
  // parse stops at its item limit. Under a tight address-space limit the
  // same part runs out of memory first, and the tree is freed all the same.
  std::mt19937 random(7);
  std::string children;
  for (int i = 0; i < 1'200'000; ++i) children += "<a" + std::to_string(random() % 100000) + "/>";
  const std::string path = WriteTempFile(
      "items.xlsx", Xlsx({kOneCell}, {{"xl/styles.xml", "<styleSheet><fonts><font>" + children +
                                                            "</font></fonts></styleSheet>"}}));
  ExpectPage(path, "holds more than 1000000 elements");
#ifndef HOSTILE_ASAN
  ExpectPage(path, "<h1>Out of memory</h1>", 24 << 20, 96);
#endif
}

TEST(Hostile, ManySheetsNamingOnePart) {
  // A thousand sheets of one part that expands to 64 MB: it is read once.
  std::string workbook = "<workbook><sheets>";
  for (int i = 1; i <= 1000; ++i) workbook += "<sheet name=\"S" + std::to_string(i) + "\" r:id=\"rId1\"/>";
  ZipBuilder zip;
  zip.Add("xl/workbook.xml", workbook + "</sheets></workbook>");
  zip.Add("xl/_rels/workbook.xml.rels",
          "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>");
  std::mt19937 random(3);
  std::string rows;
  while (rows.size() < (8u << 20))
    rows += "<row><c><v>" + std::to_string(random()) + "</v></c><c><v>" + std::to_string(random()) + "</v></c></row>";
  zip.Add("xl/worksheets/sheet1.xml", "<worksheet><sheetData>" + rows + "</sheetData></worksheet>");
  ExpectPage(WriteTempFile("shared.xlsx", zip.Build()), "<h1 align=\"center\">S1</h1>", 32 << 20);
}

TEST(Hostile, ManySheetsLookPartsUpQuickly) {
  std::string workbook = "<workbook><sheets>", rels = "<Relationships>";
  ZipBuilder zip;
  for (int i = 1; i <= 30000; ++i) {
    const std::string n = std::to_string(i);
    workbook += "<sheet name=\"S" + n + "\" r:id=\"r" + n + "\"/>";
    rels += "<Relationship Id=\"r" + n + "\" Target=\"worksheets/s" + n + ".xml\"/>";
    zip.Add("xl/worksheets/other" + n + ".xml", "<worksheet/>", false);
  }
  zip.Add("xl/workbook.xml", workbook + "</sheets></workbook>");
  zip.Add("xl/_rels/workbook.xml.rels", rels + "</Relationships>");
  ExpectPage(WriteTempFile("sheets.xlsx", zip.Build()), "<h1 align=\"center\">S1</h1>");
}

TEST(Hostile, OneFarCellMakesNoHugePage) {
  // A tiny file with cells at the first and the last place of the largest
  // sheet its format knows: the table is cut with its heading.
  const std::string cut = "only the first";
  ExpectPage(WriteTempFile("far.wk1", LotusWriter().Bof(0x0406).Wk1Integer(0, 0, 1).Wk1Integer(255, 8191, 2).Eof()
                                          .Data()),
             cut);
  ExpectPage(WriteTempFile("far.wk3", LotusWriter().Bof(0x1000).Wk3Number(0, 0, 0, 1).Wk3Number(0, 65535, 255, 2)
                                          .Eof()
                                          .Data()),
             cut);
  ExpectPage(WriteTempFile("far.xlsx", Xlsx({"<worksheet><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                                             "<row r=\"1048576\"><c r=\"XFD1048576\"><v>2</v></c></row></sheetData>"
                                             "</worksheet>"})),
             cut);
  BiffWriter xls;
  xls.Bof(0x0809, 0x0600, 0x0010);
  xls.Rec(0x0203, Bytes().u16(0).u16(0).u16(15).f64(1));          // NUMBER at A1
  xls.Rec(0x0203, Bytes().u16(65535).u16(255).u16(15).f64(2));    // NUMBER at IV65536
  xls.Eof();
  ExpectPage(WriteTempFile("far.xls", xls.data), cut);
  ZipBuilder ods;
  ods.Add("content.xml",
          "<office:document-content><office:body><office:spreadsheet><table:table table:name=\"T\">"
          "<table:table-row><table:table-cell><text:p>1</text:p></table:table-cell></table:table-row>"
          "<table:table-row table:number-rows-repeated=\"1048574\"><table:table-cell/></table:table-row>"
          "<table:table-row><table:table-cell table:number-columns-repeated=\"16383\"/>"
          "<table:table-cell><text:p>2</text:p></table:table-cell></table:table-row>"
          "</table:table></office:spreadsheet></office:body></office:document-content>");
  ExpectPage(WriteTempFile("far.ods", ods.Build()), cut);
}

TEST(Hostile, RepeatsMakeBoundedCopies) {
  // One text repeated over the whole largest sheet.
  ZipBuilder ods;
  ods.Add("content.xml",
          "<office:document-content><office:body><office:spreadsheet><table:table table:name=\"T\">"
          "<table:table-row table:number-rows-repeated=\"1048576\">"
          "<table:table-cell table:number-columns-repeated=\"16384\"><text:p>x</text:p></table:table-cell>"
          "</table:table-row></table:table></office:spreadsheet></office:body></office:document-content>");
  ExpectPage(WriteTempFile("repeat.ods", ods.Build()), "<h1 align=\"center\">T</h1>", 128 << 20);
}

TEST(Hostile, RowsInDescendingOrderAndManyFormatEntries) {
  // 200,000 rows written bottom-up, in .xlsx and .wk3; a .wk4 row with
  // 100,000 format entries before its cells.
  std::string rows;
  for (int r = 200000; r >= 1; --r) rows += "<row r=\"" + std::to_string(r) + "\"><c><v>1</v></c></row>";
  ExpectPage(WriteTempFile("desc.xlsx", Xlsx({"<worksheet><sheetData>" + rows + "</sheetData></worksheet>"})),
             "<h1 align=\"center\">S1</h1>", 16 << 20);
  LotusWriter wk3;
  wk3.Bof(0x1000);
  for (int r = 65535; r >= 0; --r) wk3.Wk3Number(0, r, 0, r);
  ExpectPage(WriteTempFile("desc.wk3", wk3.Eof().Data()), "<h1 align=\"center\">Sheet1</h1>", 16 << 20);
  LotusWriter wk4;
  wk4.Bof(0x1002);
  for (int k = 0; k < 25; ++k) {
    Bytes entries = Bytes().u8(0).u8(0).u16(0);
    for (int i = 0; i < 4000; ++i) entries.u8(0).u8(0).u8(0).u8(0xC0).u8(uint8_t(i));
    wk4.Record(0x13, entries);
  }
  for (int c = 0; c < 256; ++c) wk4.Wk3Number(0, 0, c, c);
  ExpectPage(WriteTempFile("formats.wk4", wk4.Eof().Data()), "<h1 align=\"center\">Sheet1</h1>");
}

}  // namespace
}  // namespace gridlark::test
