/*
 * Splits the process's UTF-16 command line into UTF-8 arguments, and joins arguments into a line
 * that splits back the same way.
 */
#include "core/command_line.hpp"

#include "core/utf16.hpp"

#include <windows.h>

#include <shellapi.h>

namespace quor {

namespace {

void appendQuoted(std::wstring &line, const std::wstring &arg) {
  // An empty argument must be quoted, or it would vanish from the line.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  std::size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    // One backslash before a quote becomes 2 * 1 + 1 = 3: a literal backslash, then an escaped
    // quote.
    line.append(c == L'"' ? 2 * slashes + 1 : slashes, L'\\');
    slashes = 0;
    line += c;
  }
  // The closing quote comes next, and an undoubled backslash would escape it.
  line.append(2 * slashes, L'\\');
  line += L'"';
}

} // namespace

std::vector<std::string> programArguments(int argc, char **argv) {
  int count = 0;
  LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide)
    return {argv, argv + argc};
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i)
    args.push_back(narrow(wide[i]));
  LocalFree(wide);
  return args;
}

std::wstring commandLineText(const std::vector<std::string> &args) {
  std::wstring line;
  for (const auto &a : args) {
    if (!line.empty())
      line += L' ';
    appendQuoted(line, widen(a));
  }
  return line;
}

} // namespace quor
