// The gridlark program: one CGI request per process, or, started with
// arguments outside a web server, the page of a file on standard output.
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <span>

#include "cgi/CommandLine.h"
#include "cgi/gridlark.h"
#include "platform/Memory.h"

extern char** environ;

int main(int argc, char** argv) {
  // A web server that stops reading must not kill us mid-page.
  std::signal(SIGPIPE, SIG_IGN);
  gridlark::TPageOptions options;
  // Leak checkers want every block freed; otherwise the workbook goes with the process.
#if defined(GRIDLARK_ASAN)
  options.FreeReader = true;
#else
  options.FreeReader = false;
#endif
  // Large files fill a lot of memory: prepare the heap for it. Small ones
  // skip the set-up, which costs more than it saves them.
  options.BeforeLoad = [](const std::string& path) {
    constexpr off_t kLargeFile = off_t(1) << 20;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && st.st_size >= kLargeFile) gridlark::PrepareHeapForLargeLoads();
  };
  gridlark::TPageWriter out(STDOUT_FILENO);
  if (gridlark::RunsAsCommand(argc, environ))
    return gridlark::RunCommandLine(std::span<const char* const>(argv + 1, size_t(argc - 1)), environ, out,
                                    STDERR_FILENO, options);
  gridlark::RunRequest(environ, out, options);
  return 0;
}
