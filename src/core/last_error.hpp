#pragma once
// The text of the last failed system call on this thread (errno on POSIX systems,
// GetLastError on Windows), in UTF-8, for error messages.

#include <string>

namespace quor {

std::string lastErrorText();

// True when the last failed call found no such file or folder.
bool lastErrorIsNotFound();

} // namespace quor
