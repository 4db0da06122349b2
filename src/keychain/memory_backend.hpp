#pragma once
// A keyring in memory, for tests: it keeps entries across "runs" as long as the object
// lives, and can be told to behave like a keyring that cannot be reached.

#include "keychain/backend.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace quor::keychain {

class MemoryBackend : public Backend {
public:
  Result<void> write(std::string_view service, std::string_view account,
                     std::string_view secret) override;
  Result<std::string> read(std::string_view service, std::string_view account) override;
  Result<void> remove(std::string_view service, std::string_view account) override;

  // While refusing, every write is refused and every read and removal fails (not with
  // NotFound); the entries stay as they were.
  void setRefusing(bool refusing);
  // Inspection and seeding, bypassing refusal.
  std::optional<std::string> entry(std::string_view service, std::string_view account) const;
  void putEntry(std::string_view service, std::string_view account, std::string_view secret);
  std::size_t entryCount() const;
  // Calls of write, read and remove so far, refused ones included.
  std::size_t callCount() const;

private:
  using Key = std::pair<std::string, std::string>;
  mutable std::mutex mu_;
  std::map<Key, std::string> entries_;
  bool refusing_ = false;
  std::size_t calls_ = 0;
};

} // namespace quor::keychain
