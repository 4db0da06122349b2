#pragma once
// Whether a name taken from outside (a request path, an archive entry) may become one
// element of a path on this system without meaning something else there.

#include <string_view>

namespace quor {

// POSIX systems: any name. Windows: not a device name ("CON", "NUL", "AUX", "PRN",
// "COM1"…"COM9", "LPT1"…"LPT9", with or without an extension, any letter case), not
// ending in a dot or a space (the system drops them, so "a.txt." opens "a.txt"), and
// free of the characters the system reserves (`<>:"/\|?*` and controls; ':' names a
// stream).
bool isSafeFileName(std::string_view name);

} // namespace quor
