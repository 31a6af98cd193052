/*
 * Prints the macros, notes or defined names of an Excel workbook for the command line.
 * RunItemCommand finds the file through PathToOpen and loads it with a callback that refuses any
 * reader that is not a TCustomMSExcel, chooses which items the reader parses and drops every cell
 * value. It then hands the workbook to one of the Print functions. Notes and names go out one per
 * line, their texts passed through Field so that a tab or line break inside them cannot split a
 * line; a failure becomes one line on err and status 1.
 */
#include "cgi/Commands.h"

#include <new>
#include <vector>

#include "excel/VoXLS.h"
#include "platform/CodePage.h"

namespace gridlark {
namespace {

constexpr const char* kExcelOnly = "macros, notes and names are read from Excel workbooks only";

constexpr struct {
  std::string_view Option;
  TItemCommand Command;
} kItemOptions[] = {
    {"--macros", TItemCommand::Macros}, {"--notes", TItemCommand::Notes}, {"--names", TItemCommand::Names}};

// The names Excel gives the built-in names, by the code a BIFF NAME record holds.
constexpr std::string_view kBuiltInNames[] = {
    "Consolidate_Area", "Auto_Open",       "Auto_Close",      "Extract",    "Database",
    "Criteria",         "Print_Area",      "Print_Titles",    "Recorder",   "Data_Form",
    "Auto_Activate",    "Auto_Deactivate", "Sheet_Title",     "_FilterDatabase"};

// A text as one field of a line: backslashes, tabs, line feeds and carriage
// returns written as \\, \t, \n and \r.
std::string Field(WideStringView text) {
  std::string out;
  // The text is made UTF-8 first, so bytes of multi-byte characters are all at or above 0x80,
  // match no case and are copied as they are.
  for (const char c : WideToUtf8(text)) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

// A sheet's name as a reference writes it: quoted ('My sheet', with
// quotes doubled) unless it is made of letters, digits, "_" and "." only
// and starts with no digit.
WideString SheetReference(WideStringView name) {
  // Examples: "Sheet1" stays as it is; "My sheet" becomes 'My sheet'; "Q1's" becomes 'Q1''s';
  // "2024" is quoted because it starts with a digit; an empty name yields ''.
  bool plain = !name.empty() && !(name[0] >= u'0' && name[0] <= u'9');
  for (const char16_t c : name)
    plain = plain && ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                      c == u'_' || c == u'.');
  if (plain) return WideString(name);
  WideString out = u"'";
  for (const char16_t c : name) {
    out += c;
    if (c == u'\'') out += c;
  }
  return out + u"'";
}

WideString SheetCaption(const TSpreadSheetFile& reader, int32_t index) {
  // A negative index is read as the first sheet. An index past the reader's sheets gets the prefix
  // and the 1-based number, so index 4 of a two-sheet file gives the prefix followed by "5".
  if (index < 0) index = 0;
  if (index < reader.Sheets.Count()) return reader.Sheets.Items(index).Caption;
  return kSheetCaptionPrefix + AnsiToWide(std::to_string(int64_t(index) + 1));
}

void PrintMacros(const TCustomMSExcel& excel, TPageWriter& out) {
  // The macro bytes are decoded through the VBA project's code page, then written as UTF-8.
  out.Raw(WideToUtf8(TCodePage(excel.VBACodePage).Decode(excel.Macros)));
}

void PrintNotes(const TCustomMSExcel& excel, TPageWriter& out) {
  for (const auto& object : excel.SharedObjects) {
    const auto* note = dynamic_cast<const TXLNoteSharedObject*>(object.get());
    // Text boxes have text but no cell: they are no notes.
    if (!note || note->Row < 0 || note->Column < 0) continue;
    // Row is widened before adding 1, so the largest int32_t row cannot overflow.
    const WideString cell = AnsiToWide(ColumnName(note->Column + 1) + std::to_string(int64_t(note->Row) + 1));
    out.Raw(Field(SheetReference(SheetCaption(excel, note->SheetIndex)) + u"!" + cell))
        .Raw("\t")
        .Raw(Field(note->Author))
        .Raw("\t")
        .Raw(Field(note->Text))
        .Raw("\n");
  }
}

void PrintNames(const TCustomMSExcel& excel, TPageWriter& out) {
  for (const TXLSName& name : excel.DefinedNames) {
    // A built-in name is held as one character whose code indexes kBuiltInNames. A longer name
    // gets 0xFFFF, which lies past the table, so it is printed as text. For example, code 6 with
    // bit 0x20 set prints "_xlnm.Print_Area".
    const char16_t code = name.Name.size() == 1 ? name.Name[0] : char16_t(0xFFFF);
    if ((name.Options & 0x20) && code < std::size(kBuiltInNames))
      out.Raw("_xlnm.").Raw(kBuiltInNames[code]).Raw("\n");
    else
      out.Raw(Field(name.Name)).Raw("\n");
  }
}

}  // namespace

const TItemCommand* ItemCommandOf(std::string_view option) {
  // The pointer returned points into the static table, so it stays valid for the whole run.
  for (const auto& row : kItemOptions)
    if (option == row.Option) return &row.Command;
  return nullptr;
}

int RunItemCommand(TItemCommand command, const TRequest& request, TPageWriter& out, int err) {
  const std::string& file = request.FileName;
  // Each failure is one line, "gridlark: FILE: reason", and status 1.
  const auto fail = [&](std::string_view reason) {
    WriteAll(err, "gridlark: " + file + ": " + std::string(reason) + "\n");
    return 1;
  };
  // A file the root refuses is answered as a missing one, as for pages.
  const std::string path = PathToOpen(request);
  if (path.empty()) return fail(Format(msg::FileNotExists, file.c_str()));
  try {
    const std::unique_ptr<TSpreadSheetFile> reader =
        LoadSpreadSheet(CreateReader, file, path, [&](TSpreadSheetFile& chosen) {
          // Refusing here stops any other format from being read for these commands. The reason
          // carried is kExcelOnly, and ParseItems picks only the parts that the chosen command
          // prints.
          if (!dynamic_cast<TCustomMSExcel*>(&chosen)) throw Exception(kExcelOnly);
          switch (command) {
            case TItemCommand::Macros: chosen.ParseItems = ipiVBA; break;
            case TItemCommand::Notes: chosen.ParseItems = ipiText | ipiComments; break;
            case TItemCommand::Names: chosen.ParseItems = ipiText; break;
          }
          // The cells themselves are not wanted: they pass without being stored.
          chosen.OnCellValue = [](TCustomSpreadSheetFile*, int32_t, int32_t, int32_t, int32_t, const Variant&,
                                  TAlignment, TVoxCellType) {};
        });
    const auto& excel = dynamic_cast<const TCustomMSExcel&>(*reader);
    switch (command) {
      case TItemCommand::Macros: PrintMacros(excel, out); break;
      case TItemCommand::Notes: PrintNotes(excel, out); break;
      case TItemCommand::Names: PrintNames(excel, out); break;
    }
  } catch (const std::bad_alloc&) {
    return fail(msg::OutOfMemoryPage);
  } catch (const std::exception& e) {
    // An exception with an empty message would give an empty reason, so "Error" stands in.
    return fail(*e.what() ? e.what() : "Error");
  }
  out.Flush();
  return 0;
}

std::string ItemCommandsHelp() {
  return "  --macros      print the VBA module sources of FILE, each after a header\n"
         "                that names its module\n"
         "  --notes       print each cell note or comment of FILE on a line of three\n"
         "                tab-separated fields: SHEET!CELL, the author and the text;\n"
         "                in them a backslash is written \\\\, a tab \\t, a line feed\n"
         "                \\n and a carriage return \\r\n"
         "  --names       print each defined name of FILE on a line\n";
}

}  // namespace gridlark
