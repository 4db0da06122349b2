/*
 * Keeps secrets in a map keyed by the pair of service and account, with every method holding the
 * same mutex. The three backend operations first count the call, then fail if refusing is set, and
 * only then touch the map. The inspection and seeding methods skip both the count and the refusal,
 * so a test can look at or prepare entries without disturbing what it measures.
 */
#include "keychain/memory_backend.hpp"

namespace quor::keychain {

namespace {
Error unreachable() {
  // Kept distinct from NotFound, because the facade's remove treats NotFound as success and would
  // otherwise hide an unreachable keyring.
  return internalError("keyring: the keyring service is not available");
}
} // namespace

Result<void> MemoryBackend::write(std::string_view service, std::string_view account,
                                  std::string_view secret) {
  std::lock_guard lock(mu_);
  ++calls_;
  if (refusing_)
    return fail(unreachable());
  // Assignment through the index replaces an existing secret or creates the entry; an empty secret
  // is stored as an entry too.
  entries_[{std::string(service), std::string(account)}] = std::string(secret);
  return {};
}

Result<std::string> MemoryBackend::read(std::string_view service, std::string_view account) {
  std::lock_guard lock(mu_);
  ++calls_;
  if (refusing_)
    return fail(unreachable());
  auto it = entries_.find({std::string(service), std::string(account)});
  if (it == entries_.end())
    return fail(notFoundError());
  return it->second;
}

Result<void> MemoryBackend::remove(std::string_view service, std::string_view account) {
  std::lock_guard lock(mu_);
  ++calls_;
  if (refusing_)
    return fail(unreachable());
  // erase returns how many entries went, 0 or 1 for a map, so 0 means there was nothing to remove.
  if (entries_.erase({std::string(service), std::string(account)}) == 0)
    return fail(notFoundError());
  return {};
}

void MemoryBackend::setRefusing(bool refusing) {
  std::lock_guard lock(mu_);
  refusing_ = refusing;
}

std::optional<std::string> MemoryBackend::entry(std::string_view service,
                                                std::string_view account) const {
  std::lock_guard lock(mu_);
  auto it = entries_.find({std::string(service), std::string(account)});
  if (it == entries_.end())
    return std::nullopt;
  return it->second;
}

void MemoryBackend::putEntry(std::string_view service, std::string_view account,
                             std::string_view secret) {
  std::lock_guard lock(mu_);
  entries_[{std::string(service), std::string(account)}] = std::string(secret);
}

std::size_t MemoryBackend::entryCount() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

std::size_t MemoryBackend::callCount() const {
  std::lock_guard lock(mu_);
  return calls_;
}

} // namespace quor::keychain
