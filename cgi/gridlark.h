// The CGI request: read the query from the environment, choose a reader by
// the file's extension, load the workbook and write one sheet as a page.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cgi/PageWriter.h"
#include "model/VoCells.h"

namespace gridlark {

struct TRequest {
  std::string FileName;  // decoded, exactly as the query spells it
  int32_t SheetIndex = 0;
  bool FirstPage = false;
  bool HideAbout = false;
  bool Format = false;  // cells show their text through their number formats
  bool Merge = false;   // merged areas show as one cell
  // The folder every file must lie in (GRIDLARK_ROOT), when the environment names one.
  std::optional<std::string> Root;
};

// The program's name and version, as the page's generator line names it.
inline constexpr const char* kProductName = "Gridlark 3.0";

// The value of an environment variable, when the environment has it.
std::optional<std::string> EnvironmentValue(char** env, std::string_view name);

// Decodes "+" and %-escapes ("%%" is one "%"). A "%" not followed by two
// hexadecimal digits raises EConvertError.
std::string UrlDecode(std::string_view text);

// Reads the request from the environment entries (a null-terminated array of
// "NAME=value" strings): the query in QUERY_STRING and the root folder in
// GRIDLARK_ROOT. Keys match in any letter case; a malformed file name escape
// leaves the file name empty.
TRequest ReadRequest(char** env);

// The path to open for a file name confined to root: the name resolved
// (relative names against root, then symbolic links, "." and "..") when it
// names an existing file inside root; nothing when it lies outside, does not
// exist, or root itself does not resolve to a folder.
std::optional<std::string> ConfinedPath(const std::string& fileName, const std::string& root);
// The path the request's file is opened by: its file name, or under a root
// its confined path (empty when the root refuses it).
std::string PathToOpen(const TRequest& req);

// The reader for a file: by what the bytes at Path say it is, else by the
// upper-cased extension of the name asked for (Path is that name when empty).
using TReaderFactory =
    std::function<std::unique_ptr<TSpreadSheetFile>(const std::string& fileName, const std::string& path)>;
std::unique_ptr<TSpreadSheetFile> CreateReader(const std::string& fileName, const std::string& path = {});
// After Failed found no workbook of its kind in the file at Path: the reader
// of the family the file's bytes say, or nullptr when they say nothing else.
std::unique_ptr<TSpreadSheetFile> ReaderByContent(const std::string& fileName, const std::string& path,
                                                  const TSpreadSheetFile& failed);
// Loads the file at Path, asked for as FileName, with the reader Factory
// chooses, or, when that reader finds no workbook of its kind, with the one
// the file's bytes say. Prepare is called on each reader before it loads.
std::unique_ptr<TSpreadSheetFile> LoadSpreadSheet(const TReaderFactory& factory, const std::string& fileName,
                                                  const std::string& path,
                                                  const std::function<void(TSpreadSheetFile&)>& prepare);

// Rows written with firstpage set.
inline constexpr int32_t kFirstPageRows = 56;
// Empty positions a table may hold: this many, and kHolesPerCell more for
// each stored cell; a sheet that needs more is cut like one too large.
inline constexpr int64_t kMaxPageHoles = 1'000'000;
inline constexpr int64_t kHolesPerCell = 4;
// Bytes of page text a chunk of rows written on a second core may take
// while it waits its turn; a chunk that needs more (a long text shown in
// many cells, say) is written again in its turn, straight to the page, so
// that memory does not follow the size of the page.
inline constexpr size_t kChunkRoom = size_t(8) << 20;

// How one process makes its page.
struct TPageOptions {
  TReaderFactory Factory = CreateReader;
  // A process that ends with the page may leave the loaded workbook unfreed:
  // freeing millions of cells only costs time.
  bool FreeReader = true;
  // Called with the path of the file just before it is loaded.
  std::function<void(const std::string& path)> BeforeLoad;
};

// Writes the complete page of a request, without the CGI header. A file
// that the root refuses gets the same page as a file that does not exist.
// Returns true when the page shows the sheet, false when it carries an error
// heading.
bool WritePage(const TRequest& req, TPageWriter& out, const TPageOptions& options = {});

// Answers one CGI request: the CGI header and the page of the request the
// environment holds.
void RunRequest(char** env, TPageWriter& out, const TPageOptions& options = {});

// The page texts.
namespace msg {
inline constexpr const char* NoFileName = "Filename is not defined or file is not found";
inline constexpr const char* SheetTooLarge = "The sheet has %d rows of %d columns; only the first %d rows are shown.";
inline constexpr const char* OutOfMemoryPage = "Out of memory";
}  // namespace msg

}  // namespace gridlark
