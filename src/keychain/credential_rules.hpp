#pragma once
// How entries live in the Windows Credential Manager. Entries written by earlier runs
// must be found again, so these never change: a generic credential whose target is
// "service:account", user name the account, blob the secret's exact bytes, persisted
// for the local machine.

#include "core/error.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quor::keychain {

inline constexpr std::size_t kMaxCredentialBlob = 2560; // bytes
inline constexpr std::size_t kMaxServiceName = 512;     // a service name must be shorter
inline constexpr std::uint32_t kCredentialTypeGeneric = 1;
inline constexpr std::uint32_t kPersistLocalMachine = 2;
inline constexpr std::uint32_t kErrorNotFound = 1168; // the system's "element not found"

std::string credentialTarget(std::string_view service, std::string_view account);
// What the Credential Manager refuses before it is asked: a secret over 2560 bytes, any
// call under a service name of 512 bytes or more.
Result<void> checkCredentialService(std::string_view service);
Result<void> checkCredentialWrite(std::string_view service, std::string_view secret);
// A failed call's system error code: 1168 is NotFound, anything else a failure that
// names `operation` and the code.
Error credentialError(std::uint32_t code, std::string_view operation);

} // namespace quor::keychain
