#pragma once
// Helpers shared by the tests: temporary folders and environment variables that are
// restored when the test ends.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quor::test {

// A fresh folder under the system's temporary folder, removed with its contents.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::filesystem::path &path() const { return path_; }
  std::string str() const { return path_.string(); }

private:
  std::filesystem::path path_;
};

// Sets (or unsets, with nullopt) environment variables for the life of the object.
class ScopedEnv {
public:
  ScopedEnv() = default;
  ScopedEnv(std::initializer_list<std::pair<std::string, std::optional<std::string>>> vars);
  ~ScopedEnv();
  void set(const std::string &name, std::optional<std::string> value);

private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// How a program's text output ends its lines on this system (the C runtime writes
// "\r\n" for "\n" to a text stream on Windows).
#ifdef _WIN32
inline constexpr const char *kLineEnd = "\r\n";
#else
inline constexpr const char *kLineEnd = "\n";
#endif

void writeFile(const std::filesystem::path &p, std::string_view content);
std::string readFile(const std::filesystem::path &p);

} // namespace quor::test
