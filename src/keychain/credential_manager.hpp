#pragma once
// The Windows Credential Manager (built on Windows only), keyed as credential_rules.hpp
// says.

#include "keychain/backend.hpp"

#include <memory>

namespace quor::keychain {

std::shared_ptr<Backend> credentialManagerBackend();

} // namespace quor::keychain
