/*
 * Holds the naming, size limits and error mapping for Credential Manager entries, free of any
 * Windows header, so the rules do not depend on the system calls that use them.
 */
#include "keychain/credential_rules.hpp"

#include "keychain/backend.hpp"

namespace quor::keychain {

std::string credentialTarget(std::string_view service, std::string_view account) {
  std::string target(service);
  target += ':';
  target += account;
  return target;
}

Result<void> checkCredentialService(std::string_view service) {
  // The limit itself is refused: 511 bytes pass, 512 do not.
  if (service.size() >= kMaxServiceName)
    return fail(invalidError("keyring: service name too long"));
  return {};
}

Result<void> checkCredentialWrite(std::string_view service, std::string_view secret) {
  if (auto r = checkCredentialService(service); !r)
    return r;
  // Here the limit is allowed: 2560 bytes pass, 2561 do not.
  if (secret.size() > kMaxCredentialBlob)
    return fail(invalidError("keyring: secret too long for the keyring"));
  return {};
}

Error credentialError(std::uint32_t code, std::string_view operation) {
  if (code == kErrorNotFound)
    return notFoundError();
  return internalError("keyring: " + std::string(operation) + " failed with system error " +
                       std::to_string(code));
}

} // namespace quor::keychain
