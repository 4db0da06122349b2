#pragma once
// The window shell is a module of its own, loaded only for a windowed run, so that a
// headless run maps none of the window libraries. The module exports one function,
// quorCreateWindowShell; everything else it uses from the program (the log, the
// identity and ShellBase) it takes from the executable, which exports those
// symbols, so that the process holds one copy of the program's state.

#include "shell/window_shell.hpp"

#include <string>

namespace quor::shell {

// Looked up in the resources folder (the executable's folder, links resolved).
inline constexpr const char *kWindowModuleFile = "quorvel-window.so";
inline constexpr const char *kWindowModuleEntry = "quorCreateWindowShell";

} // namespace quor::shell

// A new window shell, or null with the reason in *whyNot (the display cannot be opened).
extern "C" quor::shell::WindowShell *quorCreateWindowShell(std::string *whyNot);
