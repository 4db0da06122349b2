#pragma once
// The operating system and processor this program was built for, in the words the
// update feed and the editor use.

#include <string_view>

namespace quor::updater {

std::string_view buildPlatform(); // "windows", "linux", "darwin"
std::string_view buildArch();     // "amd64", "arm64"

} // namespace quor::updater
