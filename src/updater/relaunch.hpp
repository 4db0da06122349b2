#pragma once
// Starting the application again once this process has ended.

#include "core/error.hpp"

#include <string>
#include <vector>

namespace quor::updater {

// Starts `program` with `args` (args[0] included) and this process's environment once
// this process has ended, so that its listening port and files are free. On POSIX
// systems a forked waiter keeps only the standard streams and executes the program
// after the end; on Windows the program starts at once and waits in
// waitForPredecessor().
Result<void> startAfterExit(const std::string &program, const std::vector<std::string> &args);

// Called first thing by the program: when startAfterExit started it, waits (at most a
// minute) until the process that did has ended. Returns at once otherwise.
void waitForPredecessor();

} // namespace quor::updater
