#pragma once
// Starting the application again once this process has ended.

#include "core/error.hpp"

#include <string>
#include <vector>

namespace quor::shell {

// Forks a waiter that keeps only the standard streams of this process, waits until this
// process has ended (so its listening port and files are free), then executes `program`
// with `args` (args[0] included) and this process's environment.
Result<void> startAfterExit(const std::string &program, const std::vector<std::string> &args);

} // namespace quor::shell
