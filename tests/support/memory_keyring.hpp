#pragma once
// An in-memory keyring in place of the platform's for the life of the object, so that no
// test touches the user's real keyring. Entries outlive a settings state: a "restart"
// that builds new states from the same files finds what the earlier run stored.

#include "keychain/keychain.hpp"
#include "keychain/memory_backend.hpp"

#include <memory>
#include <optional>
#include <string>

namespace quor::test {

class MemoryKeyring {
public:
  MemoryKeyring() : backend_(std::make_shared<keychain::MemoryBackend>()) {
    keychain::useBackend(backend_);
  }
  ~MemoryKeyring() { keychain::useBackend(nullptr); }
  MemoryKeyring(const MemoryKeyring &) = delete;
  MemoryKeyring &operator=(const MemoryKeyring &) = delete;

  keychain::MemoryBackend *operator->() { return backend_.get(); }
  // The entry of `account` under the program's service.
  std::optional<std::string> entry(const std::string &account) const {
    return backend_->entry(keychain::kService, account);
  }
  void put(const std::string &account, const std::string &secret) {
    backend_->putEntry(keychain::kService, account, secret);
  }

private:
  std::shared_ptr<keychain::MemoryBackend> backend_;
};

} // namespace quor::test
