#pragma once
// Where the host keeps its data and where it finds the editor frontend.

#include "core/error.hpp"
#include "shell/window_shell.hpp"

#include <string>

namespace quor::desktop {

// QUOR_DATA_DIR (trimmed), else the user's configuration folder joined with "Quorvel".
// Creates nothing.
std::string dataDirLocation();
// dataDirLocation, created with all missing parents (0700).
Result<std::string> LoadOrCreateDir();
// LoadOrCreateDir, falling back to the trimmed QUOR_DATA_DIR or "." when it fails.
std::string dataDir();
// QUOR_WEB_DIR as set; else the shell's resources folder joined with "web" when that
// holds "index.html"; else "dist".
std::string resolveWebDir(const shell::WindowShell &shell);

} // namespace quor::desktop
