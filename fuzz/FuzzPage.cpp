// Whole requests: the input is written as a file of one of the families
// (the first byte picks the extension) and the program's request runs over
// it through the page writer. The page must be complete and within the
// bound that a file's content justifies; anything else aborts.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cgi/PageWriter.h"
#include "cgi/gridlark.h"

namespace {

// The largest page any input may produce: the empty positions a table may
// hold and a generous share per copied cell, far above what a page of a
// small input really takes.
constexpr size_t kPageBudget = size_t(256) << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const kExtensions[] = {".xls", ".xlsx", ".xlsb", ".wk1", ".wk3", ".wq1", ".qpw", ".ods", ".wb2"};
  if (size == 0) return 0;
  const std::string path = "/tmp/fuzz_page_" + std::to_string(::getpid()) + kExtensions[data[0] % 9];
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data + 1, 1, size - 1, f);
  std::fclose(f);
  std::string entry = "QUERY_STRING=filename=" + path + "&sheet=" + std::to_string(data[0] / 9 % 3);
  char* env[] = {entry.data(), nullptr};
  std::string page;
  {
    gridlark::TPageWriter out(&page);
    gridlark::RunRequest(env, out);
  }
  if (!page.ends_with("</html>\r\n") || page.size() > kPageBudget) std::abort();
  return 0;
}
