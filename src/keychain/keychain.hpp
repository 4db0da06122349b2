#pragma once
// The keyring facade: one secret per account under the service "app.quorvel.desktop".

#include "core/error.hpp"
#include "keychain/backend.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace quor::keychain {

inline constexpr std::string_view kService = "app.quorvel.desktop";

// A non-empty secret (tested untrimmed) replaces the account's entry. An empty one
// deletes the entry instead and returns the delete's error as it is, NotFound included.
Result<void> set(std::string_view account, std::string_view secret);
// NotFound is an error here.
Result<std::string> get(std::string_view account);
// NotFound counts as success.
Result<void> remove(std::string_view account);

// The backend the three operations use: platformBackend() unless another was put in
// place (tests use an in-memory one). nullptr puts the platform's back.
void useBackend(std::shared_ptr<Backend> backend);
std::shared_ptr<Backend> currentBackend();

} // namespace quor::keychain
