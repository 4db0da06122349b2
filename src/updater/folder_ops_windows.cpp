/*
 * Makes uniquely named folders by trying random names until one can be created, and tests programs
 * by file type alone.
 */
#include "updater/folder_ops.hpp"

#include "core/last_error.hpp"
#include "core/path.hpp"

#include <windows.h>

#include <random>

namespace quor::updater {

Result<std::filesystem::path> makeUniqueFolder(const std::filesystem::path &parent,
                                               const std::string &stem) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device seed;
  std::mt19937 pick(seed());
  // Both bounds are inclusive and sizeof counts the closing zero: 37 - 2 = 35, the index of "9".
  std::uniform_int_distribution<std::size_t> letter(0, sizeof kLetters - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = stem + "-";
    for (int i = 0; i < 6; ++i)
      name += kLetters[letter(pick)];
    auto dir = parent / pathFromUtf8(name);
    if (CreateDirectoryW(dir.c_str(), nullptr))
      return dir;
    // Only a name already taken is worth another try; other errors, such as a missing parent,
    // would repeat.
    if (GetLastError() != ERROR_ALREADY_EXISTS)
      return fail(internalError(lastErrorText()));
  }
  return fail(internalError("no free folder name"));
}

bool isRunnable(const std::filesystem::path &program) {
  std::error_code ec;
  return std::filesystem::is_regular_file(program, ec);
}

} // namespace quor::updater
