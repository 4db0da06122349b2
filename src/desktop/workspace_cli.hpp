#pragma once
// `quorvel workspace ...`: the rescue commands. They work on the data folder's
// "workspace.db" directly, whether the host is running or not, through the store and
// SQLite's locking: list the copies, export one, make a backup the current copy again,
// and check the file.

#include <span>
#include <string_view>

namespace quor::desktop {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1; // the message went to stderr
inline constexpr int kExitUsage = 2;

// `args` are the words after "workspace". Reads stdin only for restore's confirmation.
int runWorkspaceCommand(std::span<const std::string_view> args);

// The lines the program's --help gives the rescue commands.
const char *workspaceHelpSummary();

} // namespace quor::desktop
