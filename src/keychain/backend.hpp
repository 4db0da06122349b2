#pragma once
// What a keyring must do: write, read and remove one secret by service and account.
// Absence is ErrorKind::NotFound; every other failure is another kind. Error texts never
// hold the secret.

#include "core/error.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace quor::keychain {

class Backend {
public:
  virtual ~Backend() = default;
  // Replaces any earlier entry of the account with the exact bytes of `secret`.
  virtual Result<void> write(std::string_view service, std::string_view account,
                             std::string_view secret) = 0;
  virtual Result<std::string> read(std::string_view service, std::string_view account) = 0;
  virtual Result<void> remove(std::string_view service, std::string_view account) = 0;
};

Error notFoundError();
bool isNotFound(const Error &err);

// The keyring of the platform the program was built for: the Secret Service on Linux
// (when built with libsecret), the Credential Manager on Windows, else one that refuses
// every write and fails every read.
std::shared_ptr<Backend> platformBackend();

} // namespace quor::keychain
