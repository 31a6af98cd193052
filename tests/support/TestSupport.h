// Helpers shared by the tests: paths of fixtures and of the shared corpus,
// and a small record writer for binary fixtures.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "model/VoCells.h"

namespace gridlark::test {

// Path of a committed fixture under tests/fixtures.
std::string FixturePath(std::string_view relative);
// Directory of the shared real-world corpus, or empty when it is absent.
std::string CorpusDir();
// Path of a corpus file (check CorpusDir() or REQUIRE_CORPUS() first).
std::string CorpusPath(std::string_view relative);

// Writes bytes to a new file in the test's temporary directory; returns its path.
std::string WriteTempFile(std::string_view name, const std::vector<uint8_t>& bytes);

// Little-endian byte builder for binary fixtures.
class Bytes {
 public:
  Bytes& u8(uint8_t v) { data.push_back(v); return *this; }
  Bytes& u16(uint16_t v) { return u8(uint8_t(v)).u8(uint8_t(v >> 8)); }
  Bytes& u32(uint32_t v) { return u16(uint16_t(v)).u16(uint16_t(v >> 16)); }
  Bytes& u64(uint64_t v) { return u32(uint32_t(v)).u32(uint32_t(v >> 32)); }
  Bytes& f64(double v);
  Bytes& str(std::string_view s) { data.insert(data.end(), s.begin(), s.end()); return *this; }
  Bytes& raw(const std::vector<uint8_t>& b) { data.insert(data.end(), b.begin(), b.end()); return *this; }
  Bytes& zeros(size_t n) { data.insert(data.end(), n, 0); return *this; }
  size_t size() const { return data.size(); }
  std::vector<uint8_t> data;
};

// While it lives, the system refuses to start threads, as a tight limit on
// a server's tasks or address space does: each thread asks for a stack
// larger than any address space.
class ThreadsRefused {
 public:
  ThreadsRefused();
  ~ThreadsRefused();
  ThreadsRefused(const ThreadsRefused&) = delete;
  ThreadsRefused& operator=(const ThreadsRefused&) = delete;
  // Whether a thread is refused indeed.
  bool Refused() const { return refused_; }

 private:
  pthread_attr_t saved_;
  bool refused_ = false;
};

// Path of the built program.
std::string ProgramPath();

// Runs the built program as a web server would, with QUERY_STRING set to
// query and nothing else in its environment; returns what it printed. A
// failure to run or an exit status other than 0 fails the current test.
std::string RunCgi(const std::string& query);

// What a run of the built program printed, and how it ended.
struct ProgramRun {
  std::string out, err;
  int status = -1;  // the exit status; -1 when it did not exit normally
};
// Runs the built program with the arguments and exactly the environment
// entries given ("NAME=value"), in the working directory dir (the current
// one when empty).
ProgramRun RunProgram(const std::vector<std::string>& args, const std::vector<std::string>& env,
                      const std::string& dir = "");

// The lines a page starts with for a file at path (its folder in the
// title), and the lines it ends with.
std::string PageHead(const std::string& path);
inline const std::string kPageFoot = "<hr>\r\n</body>\r\n</html>\r\n";

// The text of a cell as the page shows it (before HTML escaping), or "<hole>".
std::string CellText(const TSpreadSheetCells& cells, int row, int col);

// A cell a loaded workbook must show.
struct ExpectCell {
  int sheet, row, col;
  const char* text;
};

// Loads the file at path with reader and checks its sheet captions, in
// order, and the texts of the cells given.
void CheckWorkbook(TSpreadSheetFile& reader, const std::string& path,
                   std::initializer_list<const char16_t*> captions, std::initializer_list<ExpectCell> cells);

// What a reader reports while it loads one record cut to Length bytes:
// the cells (blanks included: LoadNULLs is set), and the records of Type
// (compared under Mask) whose data, and with WholeHeader their header's
// length too, is Length bytes when they reach OnRecord.
struct RecordWatch {
  int cells = 0;
  int seen = 0;
  void Attach(TCustomSpreadSheetFile& reader, uint32_t type, size_t length, uint32_t mask = 0xFFFFFFFF,
              bool wholeHeader = false);
};

}  // namespace gridlark::test

// Skips the current test when the shared corpus is absent.
#define REQUIRE_CORPUS()                                                       \
  do {                                                                         \
    if (::gridlark::test::CorpusDir().empty())                                 \
      GTEST_SKIP() << "shared corpus not found beside the checkout; skipped"; \
  } while (0)
