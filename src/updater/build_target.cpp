/*
 * Chooses both words with the preprocessor, so they describe the target compiled for, not the
 * machine the program later runs on.
 */
#include "updater/build_target.hpp"

namespace quor::updater {

std::string_view buildPlatform() {
#if defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "darwin";
#else
  return "linux";
#endif
}

std::string_view buildArch() {
#if defined(__x86_64__) || defined(_M_X64)
  return "amd64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "arm64";
#else
  return "unknown";
#endif
}

} // namespace quor::updater
