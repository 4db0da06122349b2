#pragma once
// Where the host keeps its data and where it finds the editor frontend.

#include "core/error.hpp"
#include "shell/window_shell.hpp"

#include <string>

namespace quor::desktop {

// QUOR_DATA_DIR (trimmed), else the user's configuration folder joined with "Quorvel".
// Creates nothing.
std::string dataDirLocation();
// dataDirLocation, created with each missing folder owner-only (see makePrivateDirs:
// 0700, or on Windows an access list granting the current user alone); folders that
// exist keep their access.
Result<std::string> createDataDir();
// createDataDir, falling back to the trimmed QUOR_DATA_DIR or "." when it fails. Start-up
// calls it once; everything the host keeps lives under the folder it names.
std::string dataDir();
// QUOR_WEB_DIR as set; else the shell's resources folder joined with "web" when that
// holds "index.html"; else "dist".
std::string resolveWebDir(const shell::WindowShell &shell);

} // namespace quor::desktop
