#include "shell/command_line.hpp"

#include "core/utf16.hpp"

namespace quor::shell {

namespace {

// One argument as the C runtime splits a command line: quoted when it holds blanks or
// quotes, backslashes doubled only before a quote.
void appendQuoted(std::wstring &line, const std::wstring &arg) {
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
    line.append(c == L'"' ? 2 * slashes + 1 : slashes, L'\\');
    slashes = 0;
    line += c;
  }
  line.append(2 * slashes, L'\\');
  line += L'"';
}

} // namespace

std::wstring commandLine(const std::vector<std::string> &args) {
  std::wstring line;
  for (const auto &a : args) {
    if (!line.empty())
      line += L' ';
    appendQuoted(line, widen(a));
  }
  return line;
}

} // namespace quor::shell
