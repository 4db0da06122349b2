#pragma once
// Windows build only: a command line for CreateProcessW that the C runtime of the started
// program splits back into exactly these arguments.

#include <string>
#include <vector>

namespace quor::shell {

std::wstring commandLine(const std::vector<std::string> &args);

} // namespace quor::shell
