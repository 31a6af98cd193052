#include "cgi/gridlark.h"

#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <typeinfo>

#include "cgi/PageTable.h"
#include "cgi/Sniff.h"
#include "excel/VoXLS.h"
#include "lotus/VoWKS.h"
#include "opendoc/VoxOO.h"
#include "platform/Cores.h"
#include "platform/NumberText.h"
#include "platform/Streams.h"
#include "quattro/VoWQ.h"

namespace gridlark {
namespace {

constexpr std::string_view kQueryVar = "QUERY_STRING=";
constexpr const char* kHomeLink = "<A HREF=\"https://gridlark.example/\">Gridlark</A><BR>";

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool Contains(std::string_view s, std::string_view what) { return s.find(what) != std::string_view::npos; }

std::string_view CutAtAmpersand(std::string_view s) { return s.substr(0, s.find('&')); }

bool IsQuote(char c) { return c == '"' || c == '\''; }

}  // namespace

std::string UrlDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c != '%') {
      out += c;
    } else if (i + 1 < text.size() && text[i + 1] == '%') {
      out += '%';
      ++i;
    } else {
      const int hi = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
      const int lo = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
      if (hi < 0 || lo < 0) throw EConvertError("Malformed %-escape in the query");
      out += char(hi * 16 + lo);
      i += 2;
    }
  }
  return out;
}

std::optional<std::string> EnvironmentValue(char** env, std::string_view name) {
  for (char** e = env; e && *e; ++e) {
    const std::string_view entry(*e);
    if (entry.size() > name.size() && entry.substr(0, name.size()) == name && entry[name.size()] == '=')
      return std::string(entry.substr(name.size() + 1));
  }
  return std::nullopt;
}

TRequest ReadRequest(char** env) {
  TRequest req;
  req.Root = EnvironmentValue(env, "GRIDLARK_ROOT");
  for (char** e = env; e && *e; ++e) {
    const std::string_view entry(*e);
    if (entry.substr(0, kQueryVar.size()) != kQueryVar) continue;
    // Keys are found in a lower-cased copy; values come from the entry itself
    // at the same offsets, so the file name keeps its letter case.
    const std::string lower = LowerAscii(entry);
    req.FirstPage = Contains(lower, "firstpage=1") || Contains(lower, "firstpage=true");
    if (const size_t p = lower.find("filename="); p != std::string::npos) {
      std::string name;
      try {
        name = UrlDecode(entry.substr(p + 9));
      } catch (const EConvertError&) {
        name.clear();  // the page says the file name is not defined
      }
      name.resize(CutAtAmpersand(name).size());
      if (!name.empty() && IsQuote(name.front())) name.erase(0, 1);
      if (!name.empty() && IsQuote(name.back())) name.pop_back();
      req.FileName = name;
    }
    if (const size_t p = lower.find("sheet="); p != std::string::npos) {
      int32_t index = 0;
      req.SheetIndex = TryStrToInt(CutAtAmpersand(std::string_view(lower).substr(p + 6)), index) ? index : 0;
    }
    req.HideAbout = Contains(lower, "hideabout=1") || Contains(lower, "hideabout=true");
    req.Format = Contains(lower, "format=1") || Contains(lower, "format=true");
    req.Merge = Contains(lower, "merge=1") || Contains(lower, "merge=true");
  }
  return req;
}

namespace {

// The canonical absolute form of an existing path, or nothing.
std::optional<std::string> RealPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

}  // namespace

std::optional<std::string> ConfinedPath(const std::string& fileName, const std::string& root) {
  // A NUL would end the name early for the system: what is checked must be
  // what is opened.
  if (fileName.empty() || root.empty() || fileName.find('\0') != std::string::npos ||
      root.find('\0') != std::string::npos)
    return std::nullopt;
  const std::optional<std::string> base = RealPath(root);
  struct stat st {};
  if (!base || ::stat(base->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  std::optional<std::string> path = RealPath(fileName.front() == '/' ? fileName : *base + "/" + fileName);
  if (!path) return std::nullopt;
  if (*base == "/") return path;
  const bool inside = path->size() > base->size() && path->compare(0, base->size(), *base) == 0 &&
                      (*path)[base->size()] == '/';
  if (!inside && *path != *base) return std::nullopt;
  return path;
}

std::string PathToOpen(const TRequest& req) {
  if (!req.Root || req.FileName.empty()) return req.FileName;
  return ConfinedPath(req.FileName, *req.Root).value_or(std::string());
}

namespace {

enum class Family { Lotus, Quattro, OpenDocument, ExcelPackage, ExcelBinary };

Family FamilyOf(const std::string& fileName) {
  static constexpr struct {
    const char* ext;
    Family family;
  } kTable[] = {
      {".WK1", Family::Lotus},         {".WK2", Family::Lotus},         {".WK3", Family::Lotus},
      {".WK4", Family::Lotus},         {".WR1", Family::Lotus},         {".WKS", Family::Lotus},
      {".WKE", Family::Lotus},         {".123", Family::Lotus},         {".WQ1", Family::Quattro},
      {".WQ2", Family::Quattro},       {".WKQ", Family::Quattro},       {".WB1", Family::Quattro},
      {".WB2", Family::Quattro},       {".WB3", Family::Quattro},       {".WQ!", Family::Quattro},
      {".QPW", Family::Quattro},       {".ODS", Family::OpenDocument},  {".FODS", Family::OpenDocument},
      {".XLSX", Family::ExcelPackage}, {".XLSM", Family::ExcelPackage},
      {".XLTX", Family::ExcelPackage}, {".XLTM", Family::ExcelPackage}, {".XLAX", Family::ExcelPackage},
      {".XLAM", Family::ExcelPackage}, {".XLSB", Family::ExcelPackage}, {".XLTB", Family::ExcelPackage},
      {".XLAB", Family::ExcelPackage},
  };
  const std::string ext = UpperAscii(ExtractFileExt(fileName));
  for (const auto& row : kTable)
    if (ext == row.ext) return row.family;
  return Family::ExcelBinary;
}

}  // namespace

namespace {

std::unique_ptr<TSpreadSheetFile> ReaderOf(Family family) {
  switch (family) {
    case Family::Lotus: return std::make_unique<TLotus123>();
    case Family::Quattro: return std::make_unique<TQuattroPro>();
    case Family::OpenDocument: return std::make_unique<TVoxOpenOfficeSpreadsheet>();
    case Family::ExcelPackage: return std::make_unique<TMSExcelX>();
    case Family::ExcelBinary: return std::make_unique<TMSExcel>();
  }
  return std::make_unique<TMSExcel>();
}

// A "reader" of a file that is no spreadsheet: its load says what the file is.
class TNotSpreadsheet : public TSpreadSheetFile {
 public:
  explicit TNotSpreadsheet(const char* text) : text_(text) {}
  void LoadFromFile(const std::string& Name) override {
    TSpreadSheetFile::LoadFromFile(Name);
    throw Exception(text_);
  }

 private:
  const char* text_;
};

// The reader for what the bytes say, or for the name when they say nothing;
// text and web pages named as Excel workbooks say what they are.
std::unique_ptr<TSpreadSheetFile> ReaderFor(Family byName, TContent content) {
  switch (content) {
    case TContent::ExcelBinary: return ReaderOf(Family::ExcelBinary);
    case TContent::ExcelPackage: return ReaderOf(Family::ExcelPackage);
    case TContent::Lotus: return ReaderOf(Family::Lotus);
    case TContent::Quattro: return ReaderOf(Family::Quattro);
    case TContent::OpenDocument: return ReaderOf(Family::OpenDocument);
    case TContent::WebPage:
    case TContent::TabText:
    case TContent::CommaText:
    case TContent::XmlSpreadsheet:
      if (byName == Family::ExcelBinary) return std::make_unique<TNotSpreadsheet>(NotSpreadsheetText(content));
      break;
    case TContent::Unknown: break;
  }
  return ReaderOf(byName);
}

}  // namespace

std::unique_ptr<TSpreadSheetFile> CreateReader(const std::string& fileName, const std::string& path) {
  // The record formats and text tell by their first bytes. A ZIP archive
  // or a compound document under a name of another family is looked into
  // at once; under a name of its own family the reader finds out, and a
  // reader that finds no workbook of its kind leads to ReaderByContent.
  const Family byName = FamilyOf(fileName);
  const bool zipFamily = byName == Family::ExcelPackage || byName == Family::OpenDocument;
  const bool compoundFamily =
      byName == Family::ExcelBinary || byName == Family::ExcelPackage || byName == Family::Quattro;
  return ReaderFor(byName, SniffContent(path.empty() ? fileName : path, !zipFamily, !compoundFamily));
}

std::unique_ptr<TSpreadSheetFile> ReaderByContent(const std::string& fileName, const std::string& path,
                                                  const TSpreadSheetFile& failed) {
  const TContent content = SniffContent(path, true, true);
  if (content == TContent::Unknown || NotSpreadsheetText(content)) return nullptr;
  std::unique_ptr<TSpreadSheetFile> reader = ReaderFor(FamilyOf(fileName), content);
  const TSpreadSheetFile& found = *reader;
  if (typeid(found) == typeid(failed)) return nullptr;
  return reader;
}

std::unique_ptr<TSpreadSheetFile> LoadSpreadSheet(const TReaderFactory& factory, const std::string& fileName,
                                                  const std::string& path,
                                                  const std::function<void(TSpreadSheetFile&)>& prepare) {
  const auto load = [&](TSpreadSheetFile& reader) {
    prepare(reader);
    reader.FileName = path;
    reader.LoadFromFile(path);
  };
  std::unique_ptr<TSpreadSheetFile> reader = factory(fileName, path);
  try {
    load(*reader);
  } catch (const EVoxFileFormatException&) {
    // No workbook of the reader's kind: another family's, maybe.
    std::unique_ptr<TSpreadSheetFile> other = ReaderByContent(fileName, path, *reader);
    if (!other) throw;
    reader = std::move(other);
    load(*reader);
  }
  return reader;
}

namespace {

// Alignment attribute by TAlignment.
constexpr std::string_view AlignAttributes[] = {"", " align=\"right\"", " align=\"center\""};
constexpr std::string_view kHole = "    <td>&nbsp</td>\r\n";
// "    <td" + AlignAttributes[a] + ">", ready made.
constexpr std::string_view kCellOpen[] = {"    <td>", "    <td align=\"right\">", "    <td align=\"center\">"};

// The options of the table beyond the cells.
struct TTableOptions {
  bool FirstPage = false;
  TCellTexts* Texts = nullptr;                 // format=1
  std::span<const TMergedArea> MergedAreas;    // merge=1
  bool Merge = false;
};

// The opening tag of a merged area's cell, with its spans.
void WriteSpanOpen(TPageWriter& out, TAlignment alignment, const TMergedArea& area) {
  out.Raw("    <td").Raw(alignment <= taCenter ? AlignAttributes[alignment] : AlignAttributes[0]);
  char* p = out.Room(64);
  if (area.LastCol > area.FirstCol) {
    p = std::copy_n(" colspan=\"", 10, p);
    p = WriteIntText(p, int64_t(area.LastCol) - area.FirstCol + 1);
    *p++ = '"';
  }
  if (area.LastRow > area.FirstRow) {
    p = std::copy_n(" rowspan=\"", 10, p);
    p = WriteIntText(p, int64_t(area.LastRow) - area.FirstRow + 1);
    *p++ = '"';
  }
  *p++ = '>';
  out.Commit(p);
}

// One cell line shown through its number format; "&nbsp" when the text is
// empty.
void WriteFormattedCell(TPageWriter& out, const TVoxCell& cell, TCellTexts& texts, const TMergedArea* area) {
  if (area) WriteSpanOpen(out, cell.Alignment, *area);
  else out.Raw(kCellOpen[cell.Alignment <= taCenter ? cell.Alignment : 0]);
  const WideString& text = texts.Text(cell);
  if (text.empty()) out.Raw("&nbsp");
  else out.Text(text);
  out.Raw("</td>\r\n");
}

// A cell's value as text ("&nbsp" when it is empty) and the closing tag.
void WriteCellValue(TPageWriter& out, const Variant& v) {
  constexpr size_t kRoom = kMaxNumberText + 16;
  char* p;
  switch (v.Type()) {
    case VarType::Boolean:
      out.Raw(v.Boolean() ? "True</td>\r\n" : "False</td>\r\n");
      return;
    case VarType::Integer:
      p = out.Room(kRoom);
      out.Commit(std::copy_n("</td>\r\n", 7, WriteIntText(p, v.Integer())));
      return;
    case VarType::Double:
      p = out.Room(kRoom);
      out.Commit(std::copy_n("</td>\r\n", 7, WriteFloatText(p, v.Double())));
      return;
    case VarType::Date:  // digits, separators and the AM/PM designators: nothing to escape
      p = out.Room(MaxDateTimeText() + 8);
      out.Commit(std::copy_n("</td>\r\n", 7, WriteDateTimeText(p, v.Double())));
      return;
    case VarType::String:
      if (v.NarrowText().empty()) out.Raw("&nbsp");
      else out.AnsiText(v.NarrowText());
      break;
    case VarType::WideString:
      if (v.WideText().empty()) out.Raw("&nbsp");
      else out.Text(v.WideText());
      break;
    case VarType::Empty:
    case VarType::Null: out.Raw("&nbsp"); break;
  }
  out.Raw("</td>\r\n");
}

// One cell line: the opening tag with the alignment attribute, the value,
// the closing tag.
void WriteCell(TPageWriter& out, const TVoxCell& cell) {
  out.Raw(kCellOpen[cell.Alignment <= taCenter ? cell.Alignment : 0]);
  WriteCellValue(out, cell.Value);
}

// A cell, through its format when the page asks for it, spanning its
// merged area when it begins one.
void WriteAnyCell(TPageWriter& out, const TVoxCell& cell, const TTableOptions& options, const TMergedArea* area) {
  if (options.Texts && options.Texts->Formats(cell)) {
    WriteFormattedCell(out, cell, *options.Texts, area);
  } else if (area) {
    WriteSpanOpen(out, cell.Alignment, *area);
    WriteCellValue(out, cell.Value);
  } else {
    WriteCell(out, cell);
  }
}

// Walks the rows a table shows, in order, with the stored cells of each:
// all rows, the first page, or as many as fit the page's positions and its
// budget of empty ones. Holes are bounded by what the sheet holds, so that a
// tiny file with one far cell cannot make a page of a gigabyte.
class TTableRows {
 public:
  using Entries = std::span<const TSpreadSheetCols::Entry>;

  TTableRows(const TSpreadSheetCells& cells, bool firstPage)
      : stored_(cells.StoredRows()), positions_(cells.StoredPositions()), rows_(cells.RowCount), cols_(cells.ColCount) {
    if (firstPage && rows_ > kFirstPageRows) rows_ = kFirstPageRows;
    cut_ = cols_ > 0 && int64_t(rows_) * cols_ > kMaxPageCells;
    if (cut_) rows_ = int32_t(kMaxPageCells / cols_);
    holes_ = kMaxPageHoles;
    for (size_t k = 0; k < stored_.size() && positions_[k] < rows_; ++k)
      holes_ += kHolesPerCell * int64_t(stored_[k].Cols.Entries().size());
  }

  // Rows at most (fewer when the holes run out first).
  int32_t Rows() const { return rows_; }
  // Whether the table ends before the sheet does.
  bool Cut() const { return cut_; }

  // The stored cells of row I, asked in increasing order; false, with Cut
  // set, when the row's empty positions exceed the budget.
  bool Next(int32_t i, Entries& entries) {
    // Stored rows and, within them, stored cells come in order; every
    // position between them is a hole.
    while (next_ < positions_.size() && positions_[next_] < i) ++next_;
    entries = (next_ < positions_.size() && positions_[next_] == i) ? stored_[next_].Cols.Entries() : Entries();
    int64_t filled = 0;
    for (const auto& entry : entries) filled += entry.Col < cols_;
    holes_ -= cols_ - filled;
    if (holes_ < 0) cut_ = true;
    return holes_ >= 0;
  }

 private:
  const std::span<const TSpreadSheetRow> stored_;
  const std::span<const int32_t> positions_;
  int32_t rows_;
  const int32_t cols_;
  bool cut_ = false;
  int64_t holes_ = 0;
  size_t next_ = 0;
};

// The rows the table shows, the holes counted (Cut then set).
int32_t ShownRows(const TSpreadSheetCells& cells, bool firstPage, bool& cut) {
  TTableRows walk(cells, firstPage);
  TTableRows::Entries entries;
  int32_t i = 0;
  while (i < walk.Rows() && walk.Next(i, entries)) ++i;
  cut = walk.Cut();
  return i;
}

// The table with merged areas: a position a kept area covers is left out,
// the area's first position spans it.
void WriteMergedTable(TPageWriter& out, const TSpreadSheetCells& cells, const TTableOptions& options) {
  out.Line("<table border=\"1\">");
  bool cut = false;
  const int32_t rows = ShownRows(cells, options.FirstPage, cut);
  const int32_t cols = cells.ColCount;
  TMergeLayout layout(options.MergedAreas, rows, cols);
  TTableRows walk(cells, options.FirstPage);
  TTableRows::Entries entries;
  for (int32_t i = 0; i < rows && walk.Next(i, entries); ++i) {
    layout.Begin(i);
    out.Line("  <tr>");
    size_t e = 0;
    int32_t j = 0;
    while (j < cols) {
      const TMergedArea* area = layout.NextFrom(j);
      const int32_t stop = area ? area->FirstCol : cols;
      for (; j < stop; ++j) {
        while (e < entries.size() && entries[e].Col < j) ++e;
        if (e < entries.size() && entries[e].Col == j) WriteAnyCell(out, entries[e].Cell, options, nullptr);
        else out.Raw(kHole);
      }
      if (!area) break;
      if (area->FirstRow == i) {
        while (e < entries.size() && entries[e].Col < j) ++e;
        if (e < entries.size() && entries[e].Col == j) {
          WriteAnyCell(out, entries[e].Cell, options, area);
        } else {
          WriteSpanOpen(out, taLeftJustify, *area);
          out.Raw("&nbsp</td>\r\n");
        }
      }
      j = area->LastCol + 1;
    }
    out.Line("  </tr>");
  }
  out.Line("</table>");
  if (cut) throw Exception(Format(msg::SheetTooLarge, cells.RowCount, cols, rows));
}

// Shown rows From to To of a table without merged areas.
void WriteRows(TPageWriter& out, const TSpreadSheetCells& cells, const TTableOptions& options, int32_t from,
               int32_t to) {
  const std::span<const TSpreadSheetRow> stored = cells.StoredRows();
  const std::span<const int32_t> positions = cells.StoredPositions();
  const int32_t cols = cells.ColCount;
  // Stored rows come in order; every position between them is a hole.
  size_t next = size_t(std::lower_bound(positions.begin(), positions.end(), from) - positions.begin());
  for (int32_t i = from; i < to && !out.Full(); ++i) {
    TTableRows::Entries entries;
    if (next < positions.size() && positions[next] == i) entries = stored[next++].Cols.Entries();
    out.Line("  <tr>");
    int32_t j = 0;
    for (const auto& entry : entries) {
      if (entry.Col >= cols) break;
      for (; j < entry.Col; ++j) out.Raw(kHole);
      if (options.Texts) WriteAnyCell(out, entry.Cell, options, nullptr);
      else WriteCell(out, entry.Cell);
      j = entry.Col + 1;
    }
    for (; j < cols; ++j) out.Raw(kHole);
    out.Line("  </tr>");
  }
}

// The rows of a large table, written on two cores: cut into chunks, the
// odd chunks are written on a second thread into two texts in turn while
// this thread writes the even ones to the page and passes each odd one on
// as soon as it is ready. At most two chunks wait in memory, each in at
// most kChunkRoom bytes; one that needs more is written here. Cells are only
// read on both threads; shown through their formats (whose texts are
// cached as they are made) they are written here alone.
void WriteRowsOnTwoCores(TPageWriter& out, const TSpreadSheetCells& cells, const TTableOptions& options,
                         int32_t rows) {
  constexpr int64_t kChunkCells = 16384;
  const int32_t per = int32_t(std::max<int64_t>(1, kChunkCells / std::max(cells.ColCount, 1)));
  const int32_t chunks = int32_t((int64_t(rows) + per - 1) / per);
  const auto write = [&](TPageWriter& to, int32_t k) {
    WriteRows(to, cells, options, k * per, int32_t(std::min<int64_t>(rows, int64_t(k + 1) * per)));
  };
  if (options.Texts || chunks < 4 || !SecondCore()) {
    WriteRows(out, cells, options, 0, rows);
    return;
  }
  struct Slot {
    std::string text;
    std::exception_ptr error;
    bool ready = false;
    bool again = false;  // the chunk needs more room: written again here
  };
  Slot slots[2];
  std::mutex mutex;
  std::condition_variable changed;
  bool stop = false;
  std::thread other;
  const auto work = [&] {
    for (int32_t k = 1; k < chunks; k += 2) {
      Slot& slot = slots[(k / 2) % 2];
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return stop || !slot.ready; });
        if (stop) return;
      }
      // The slot is this thread's until it is marked ready; its text keeps
      // the room of the chunk before.
      slot.text.clear();
      std::exception_ptr error;
      bool again = false;
      try {
        TPageWriter chunk(&slot.text, kChunkRoom);
        write(chunk, k);
        chunk.Flush();
        again = chunk.Full();
      } catch (...) {
        error = std::current_exception();
      }
      if (again) slot.text.clear();
      std::lock_guard<std::mutex> lock(mutex);
      slot.again = again;
      slot.error = error;
      slot.ready = true;
      changed.notify_all();
      if (error) return;
    }
  };
  try {
    other = std::thread(work);
  } catch (const std::system_error&) {
    // The system refused the thread (a server's limit on tasks or address
    // space): every row is written here.
    WriteRows(out, cells, options, 0, rows);
    return;
  }
  // The other thread ends before the cells or the slots go, also when
  // writing here fails.
  struct TJoin {
    std::thread& thread;
    std::mutex& mutex;
    std::condition_variable& changed;
    bool& stop;
    ~TJoin() {
      {
        std::lock_guard<std::mutex> lock(mutex);
        stop = true;
        changed.notify_all();
      }
      thread.join();
    }
  } join{other, mutex, changed, stop};
  for (int32_t k = 0; k < chunks; ++k) {
    if (k % 2 == 0) {
      write(out, k);
      continue;
    }
    Slot& slot = slots[(k / 2) % 2];
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return slot.ready; });
      if (slot.error) std::rethrow_exception(slot.error);
    }
    if (slot.again) write(out, k);
    else out.Raw(slot.text);
    std::lock_guard<std::mutex> lock(mutex);
    slot.ready = false;
    changed.notify_all();
  }
}

void WriteTable(TPageWriter& out, const TSpreadSheetCells& cells, const TTableOptions& options) {
  if (options.Merge) {
    WriteMergedTable(out, cells, options);
    return;
  }
  out.Line("<table border=\"1\">");
  bool cut = false;
  const int32_t rows = ShownRows(cells, options.FirstPage, cut);
  WriteRowsOnTwoCores(out, cells, options, rows);
  out.Line("</table>");
  if (cut) throw Exception(Format(msg::SheetTooLarge, cells.RowCount, cells.ColCount, rows));
}

void WriteGeneratorLine(TPageWriter& out, const char* text) {
  out.Raw(text).Raw(", ").Raw(kHomeLink).EndLine();
}

}  // namespace

bool WritePage(const TRequest& req, TPageWriter& out, const TPageOptions& options) {
  out.Line("<html>");
  out.Line("<head>");
  out.Line("<meta name=\"GENERATOR\" content=\"Gridlark 3.0 conversion\">");
  out.Raw("<title>Gridlark 3.0 conversion");
  if (!req.FileName.empty()) {
    out.Raw(", ");
    out.SystemText(ExtractFilePath(req.FileName));
  }
  out.Raw("</title>").EndLine();
  out.Line("</head>");
  out.Line("<body>");
  if (!req.HideAbout) WriteGeneratorLine(out, "<br>Generated by Gridlark cgi-convertor");

  std::string error;
  std::unique_ptr<TSpreadSheetFile> reader;
  const std::string path = PathToOpen(req);
  if (req.FileName.empty()) {
    error = msg::NoFileName;
  } else if (path.empty()) {
    // Refused by the root: answered as a missing file, so that the page
    // tells nothing about what lies outside.
    error = Format(msg::FileNotExists, req.FileName.c_str());
  } else {
    try {
      // The reader is chosen by the name asked for and the bytes of the
      // resolved path, which is what it opens.
      reader = LoadSpreadSheet(options.Factory, req.FileName, path, [&](TSpreadSheetFile& chosen) {
        if (req.Format) chosen.ParseItems |= ipiNumberFormats;
        if (req.Merge) chosen.ParseItems |= ipiMergedCells;
        if (options.BeforeLoad) options.BeforeLoad(path);
      });
      // An index beyond the loaded sheets shows an empty sheet under the
      // caption it would get (SheetN), without creating the sheets between.
      const int32_t index = req.SheetIndex < 0 ? 0 : req.SheetIndex;
      const TSpreadSheet* sheet = index < reader->Sheets.Count() ? &reader->Sheets.Items(index) : nullptr;
      out.Raw("<h1").Raw(AlignAttributes[taCenter]).Raw(">");
      if (sheet) out.Text(sheet->Caption);
      else out.Text(kSheetCaptionPrefix + AnsiToWide(std::to_string(int64_t(index) + 1)));
      out.Raw("</h1>").EndLine();
      static const TSpreadSheetCells kNoCells;
      TTableOptions table;
      table.FirstPage = req.FirstPage;
      std::unique_ptr<TCellTexts> texts;
      if (req.Format) {
        texts = std::make_unique<TCellTexts>(reader->NumberFormats, reader->Date1904);
        table.Texts = texts.get();
      }
      if (req.Merge && sheet && !sheet->MergedAreas.empty()) {
        table.Merge = true;
        table.MergedAreas = sheet->MergedAreas;
      }
      WriteTable(out, sheet ? sheet->Cells : kNoCells, table);
    } catch (const std::bad_alloc&) {
      error = msg::OutOfMemoryPage;
    } catch (const std::exception& e) {
      error = e.what();
      if (error.empty()) error = "Error";
    }
  }
  if (options.FreeReader) reader.reset();
  else (void)reader.release();  // the process ends with the page; the system takes the memory back
  if (!error.empty()) {
    out.Raw("<h1>");
    out.SystemText(error);
    out.Raw("</h1>").EndLine();
  }
  out.Line("<hr>");
  if (!req.HideAbout) WriteGeneratorLine(out, "<br>Generated by GRIDLARK convertor");
  out.Line("</body>");
  out.Line("</html>");
  out.Flush();
  return error.empty();
}

void RunRequest(char** env, TPageWriter& out, const TPageOptions& options) {
  out.Line("Content-Type: text/html");
  out.Line("");
  WritePage(ReadRequest(env), out, options);
}

}  // namespace gridlark
