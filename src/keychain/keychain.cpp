/*
 * Routes set, get and remove to one process-wide backend, chosen lazily and guarded by a mutex.
 * The lock covers only the choice, not the keyring call that follows.
 */
#include "keychain/keychain.hpp"

#include <mutex>

namespace quor::keychain {

namespace {

std::mutex backendMu;
std::shared_ptr<Backend> chosen; // nullptr until first use or useBackend

} // namespace

Error notFoundError() {
  // The qualification is needed: unqualified, the name would find this function and hide the outer
  // one.
  return quor::notFoundError("keyring: no entry for this account");
}

bool isNotFound(const Error &err) {
  return err.kind == ErrorKind::NotFound;
}

void useBackend(std::shared_ptr<Backend> backend) {
  std::lock_guard lock(backendMu);
  chosen = std::move(backend);
}

std::shared_ptr<Backend> currentBackend() {
  // Test and creation share one lock, so concurrent first callers get the same backend. The
  // returned shared_ptr keeps it alive even if useBackend swaps it meanwhile.
  std::lock_guard lock(backendMu);
  if (!chosen)
    chosen = platformBackend();
  return chosen;
}

Result<void> set(std::string_view account, std::string_view secret) {
  auto backend = currentBackend();
  if (secret.empty())
    return backend->remove(kService, account);
  return backend->write(kService, account, secret);
}

Result<std::string> get(std::string_view account) {
  return currentBackend()->read(kService, account);
}

Result<void> remove(std::string_view account) {
  auto r = currentBackend()->remove(kService, account);
  if (!r && isNotFound(r.error()))
    return {};
  return r;
}

} // namespace quor::keychain
