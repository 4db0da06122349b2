#pragma once
// The Secret Service over the D-Bus session bus (libsecret). Entries carry exactly the
// attributes service and account, so an entry stored by any other client under those
// two attributes is found; one entry per account. Every call gives up after
// kKeyringCallLimit; without a session bus every call fails at once.

#include "keychain/backend.hpp"

#include <memory>

namespace quor::keychain {

std::shared_ptr<Backend> secretServiceBackend();

} // namespace quor::keychain
