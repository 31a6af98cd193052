// The program's command line, for people and scripts: gridlark FILE [SHEET]
// writes the page of FILE to standard output, without the CGI header;
// gridlark --macros, --notes or --names FILE prints those items of an Excel
// workbook (cgi/Commands.h).
#pragma once

#include <optional>
#include <span>
#include <string>

#include "cgi/Commands.h"
#include "cgi/gridlark.h"

namespace gridlark {

// Exit statuses of the command line.
inline constexpr int kExitPage = 0;       // the page shows the sheet
inline constexpr int kExitLoadFailed = 1;  // the page carries an error heading
inline constexpr int kExitUsage = 2;       // the arguments were wrong; nothing was written

struct TCommandLine {
  enum class TAction { Page, Help, Version, Items };
  TAction Action = TAction::Page;
  TRequest Request;  // FileName, SheetIndex and the options' settings
  std::optional<TItemCommand> Items;  // what Items prints
};

// Reads the arguments that follow the program's name. Options may come
// before, between or after FILE and SHEET; "--" ends the options. Returns an
// empty text, or the reason the arguments are wrong.
std::string ParseCommandLine(std::span<const char* const> args, TCommandLine& line);

// The text --help prints.
std::string HelpText();

// True when the process runs as a command: started with arguments, and not
// by a web server (which sets GATEWAY_INTERFACE; some servers pass a query
// without "=" as arguments).
bool RunsAsCommand(int argc, char** env);

// Runs the command line: writes the page, the items, the help or the version
// to out and complaints to the descriptor err; returns the exit status.
int RunCommandLine(std::span<const char* const> args, char** env, TPageWriter& out, int err,
                   const TPageOptions& options = {});

}  // namespace gridlark
