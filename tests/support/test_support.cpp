/*
 * Gives tests temporary folders and environment overrides that their destructors undo, so a test
 * left early by a failed assertion still cleans up. An override first saves the variable's present
 * value, and destruction plays the saved values back. Whole files are read and written in binary
 * mode, so line ends pass through unchanged on every system.
 */
#include "support/test_support.hpp"

#include "core/environment.hpp"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace quor::test {

TempDir::TempDir() {
  std::random_device rd;
  for (int i = 0; i < 100; ++i) {
    auto p = std::filesystem::temp_directory_path() /
             ("quorvel-test-" + std::to_string(rd()) + std::to_string(rd()));
    std::error_code ec;
    // False means a taken name as well as an error; either way another random name is tried.
    if (std::filesystem::create_directory(p, ec)) {
      path_ = p;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  // A test may have removed the owner's rights, which would block the removal.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(
    std::initializer_list<std::pair<std::string, std::optional<std::string>>> vars) {
  for (auto &[name, value] : vars)
    set(name, value);
}

void ScopedEnv::set(const std::string &name, std::optional<std::string> value) {
  const char *old = std::getenv(name.c_str());
  saved_.emplace_back(name, old ? std::optional<std::string>(getEnv(name)) : std::nullopt);
  if (value)
    setEnv(name, *value);
  else
    unsetEnv(name);
}

ScopedEnv::~ScopedEnv() {
  // Newest first: with 1 replaced by 2 and then 3, the saved values are 1 and 2, and the reverse
  // order ends at 1.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second)
      setEnv(it->first, *it->second);
    else
      unsetEnv(it->first);
  }
}

void writeFile(const std::filesystem::path &p, std::string_view content) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string readFile(const std::filesystem::path &p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

} // namespace quor::test
