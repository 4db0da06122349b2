#pragma once
// A file made for writing that must not exist yet, readable by its owner only.

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace quor::updater {

class NewFile {
public:
  explicit NewFile(const std::filesystem::path &path);
  ~NewFile();
  NewFile(const NewFile &) = delete;
  NewFile &operator=(const NewFile &) = delete;
  bool ok() const;
  bool write(const char *p, std::size_t n); // on failure lastErrorText() says why

private:
  std::intptr_t handle_;
};

} // namespace quor::updater
