/*
 * Implements the shared test helpers: fixture and corpus paths, temporary files, running the built
 * program, and checking what a reader loaded. RunProgram starts the program with its output and
 * error streams on pipes and reads both until they close; RunCgi wraps it with only QUERY_STRING
 * set. CellText turns a stored cell into the text a page shows, and CheckWorkbook compares
 * captions and cells through it. ThreadsRefused changes the process-wide default thread attributes
 * while it lives and puts back the saved ones in its destructor.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>
#include <thread>

namespace gridlark::test {

std::string FixturePath(std::string_view relative) {
  return std::string(GRIDLARK_SOURCE_DIR) + "/tests/fixtures/" + std::string(relative);
}

std::string CorpusDir() {
  struct stat st {};
  const std::string dir = GRIDLARK_CORPUS_DIR;
  // A failed stat or a path that is not a directory both give the empty string that REQUIRE_CORPUS
  // skips on.
  return (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ? dir : std::string();
}

ThreadsRefused::ThreadsRefused() {
  pthread_getattr_default_np(&saved_);
  pthread_attr_t huge;
  pthread_attr_init(&huge);
  // 1 << 50 bytes of stack is more than the address space can hold, so creating a thread with
  // these defaults fails.
  pthread_attr_setstacksize(&huge, size_t(1) << 50);
  pthread_setattr_default_np(&huge);
  pthread_attr_destroy(&huge);
  try {
    // std::thread reports a failed start as std::system_error; if this probe thread runs, refused_
    // stays false.
    std::thread([] {}).join();
  } catch (const std::system_error&) {
    refused_ = true;
  }
}

ThreadsRefused::~ThreadsRefused() {
  pthread_setattr_default_np(&saved_);
  pthread_attr_destroy(&saved_);
}

std::string CorpusPath(std::string_view relative) { return CorpusDir() + "/" + std::string(relative); }

std::string WriteTempFile(std::string_view name, const std::vector<uint8_t>& bytes) {
  const char* tmp = std::getenv("TMPDIR");
  // One directory per process; mkdir failing because the directory already exists is ignored, so
  // later calls reuse it.
  std::string dir = std::string(tmp ? tmp : "/tmp") + "/gridlark-tests-" + std::to_string(::getpid());
  ::mkdir(dir.c_str(), 0700);
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string prefix = info ? std::string(info->test_suite_name()) + "." + info->name() : "test";
  // Parameterized test names contain '/', which would otherwise name a subdirectory.
  for (char& c : prefix)
    if (c == '/') c = '_';
  const std::string path = dir + "/" + prefix + "-" + std::string(name);
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the path is returned.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return path;
}

Bytes& Bytes::f64(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return u64(bits);
}

std::string PageHead(const std::string& path) {
  return "Content-Type: text/html\r\n\r\n<html>\r\n<head>\r\n"
         "<meta name=\"GENERATOR\" content=\"Gridlark 3.0 conversion\">\r\n"
         "<title>Gridlark 3.0 conversion, " + path.substr(0, path.rfind('/') + 1) + "</title>\r\n"
         "</head>\r\n<body>\r\n";
}

std::string ProgramPath() { return GRIDLARK_EXE; }

ProgramRun RunProgram(const std::vector<std::string>& args, const std::vector<std::string>& env,
                      const std::string& dir) {
  ProgramRun run;
  int outPipe[2], errPipe[2];
  if (::pipe(outPipe) != 0) {
    ADD_FAILURE() << "pipe failed";
    return run;
  }
  if (::pipe(errPipe) != 0) {
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    ADD_FAILURE() << "pipe failed";
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, outPipe[0]);
  posix_spawn_file_actions_addclose(&actions, errPipe[0]);
  std::string exe = ProgramPath();  // an absolute path
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  std::vector<std::string> argStore{exe};
  argStore.insert(argStore.end(), args.begin(), args.end());
  // The child gets only these entries; nothing of this process's environment is passed on.
  std::vector<std::string> envStore = env;
  std::vector<char*> argv, envp;
  for (auto& a : argStore) argv.push_back(a.data());
  for (auto& e : envStore) envp.push_back(e.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  pid_t pid;
  const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (rc != 0) {
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    ADD_FAILURE() << "cannot run " << exe;
    return run;
  }
  // Both pipes are read as data arrives, so that neither can fill and stall the program.
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open = 2;
  char buf[65536];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A hang-up with no data left still reads once, gets 0 and closes that pipe; poll ignores
      // entries whose fd is -1.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, size_t(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A run ended by a signal has no exit status and reports -1.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string RunCgi(const std::string& query) {
  const ProgramRun run = RunProgram({}, {"QUERY_STRING=" + query});
  EXPECT_EQ(run.status, 0) << "query: " << query << "\n" << run.err;
  return run.out;
}

std::string CellText(const TSpreadSheetCells& cells, int row, int col) {
  // A negative row or a row with no stored cells is a hole.
  const TSpreadSheetRow* stored = row >= 0 ? cells.FindRow(row) : nullptr;
  const TVoxCell* cell = stored ? stored->Cols.GetCell(col) : nullptr;
  if (!cell) return "<hole>";
  if (cell->Value.Type() == VarType::Boolean) return cell->Value.Boolean() ? "True" : "False";
  if (cell->Value.Type() == VarType::WideString) return WideToUtf8(cell->Value.WideText());
  // Other value types go through their ANSI text, widened and then written as UTF-8.
  return WideToUtf8(AnsiToWide(cell->Value.AsString()));
}

void CheckWorkbook(TSpreadSheetFile& reader, const std::string& path,
                   std::initializer_list<const char16_t*> captions, std::initializer_list<ExpectCell> cells) {
  reader.LoadFromFile(path);
  // ASSERT returns from this helper only, so the cell checks are skipped when the sheet count
  // differs.
  ASSERT_EQ(reader.Sheets.Count(), int(captions.size())) << path;
  int i = 0;
  for (const char16_t* caption : captions) EXPECT_EQ(reader.Sheets.Items(i++).Caption, caption) << path;
  for (const ExpectCell& e : cells) {
    const std::string text =
        e.sheet < reader.Sheets.Count() ? CellText(reader.Sheets.Items(e.sheet).Cells, e.row, e.col) : "<no sheet>";
    EXPECT_EQ(text, e.text) << path << " sheet " << e.sheet << " (" << e.row << "," << e.col << ")";
  }
}

void RecordWatch::Attach(TCustomSpreadSheetFile& reader, uint32_t type, size_t length, uint32_t mask,
                         bool wholeHeader) {
  reader.LoadNULLs = true;
  reader.OnCellValue = [this](TCustomSpreadSheetFile*, int32_t, int32_t, int32_t, int32_t, const Variant&, TAlignment,
                              TVoxCellType) { ++cells; };
  // Type, length, mask and wholeHeader are copied into the handler; this is held as a pointer, so
  // the watch must outlive the load.
  reader.OnRecord = [=, this](TCustomSpreadSheetFile*, const TBIFFRecordHeader& h, std::span<const uint8_t> data) {
    // The comparison's true or false adds 1 or 0 to the count.
    seen += (h.RecType & mask) == (type & mask) && data.size() == length && (!wholeHeader || h.RecLen == length);
  };
}

}  // namespace gridlark::test
