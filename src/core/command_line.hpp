#pragma once
// The program's arguments as UTF-8 text on every system, and (Windows) the command line
// that gives a started program exactly the arguments it is handed.

#include <string>
#include <vector>

namespace quor {

// argv[0] included. Windows passes main() its arguments in the ANSI code page, so there
// they are read again from the UTF-16 command line.
std::vector<std::string> programArguments(int argc, char **argv);

// Windows only: the arguments joined as the C runtime splits a command line again
// (quoted when they hold blanks or quotes, backslashes doubled only before a quote).
std::wstring commandLineText(const std::vector<std::string> &args);

} // namespace quor
