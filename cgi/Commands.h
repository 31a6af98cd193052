// Commands that print what an Excel workbook holds besides its cells, for
// people and scripts (the command line, cgi/CommandLine.h, runs them):
//   gridlark --macros FILE   the VBA module sources, as the reader assembles them
//   gridlark --notes FILE    each cell note or comment: SHEET!CELL, author, text
//   gridlark --names FILE    each defined name
#pragma once

#include <string>
#include <string_view>

#include "cgi/PageWriter.h"
#include "cgi/gridlark.h"

namespace gridlark {

enum class TItemCommand { Macros, Notes, Names };

// The command an option names ("--macros", "--notes", "--names"), or nullptr.
const TItemCommand* ItemCommandOf(std::string_view option);

// Prints the items of the file the request names (confined to its Root when
// it has one) to out, in UTF-8; the reason a file cannot be read goes to the
// descriptor err. Returns 0, or 1 when the file could not be read.
int RunItemCommand(TItemCommand command, const TRequest& request, TPageWriter& out, int err);

// The lines of --help that describe the commands.
std::string ItemCommandsHelp();

}  // namespace gridlark
