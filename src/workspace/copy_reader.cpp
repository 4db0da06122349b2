/*
 * Serves a stored copy in pieces, first through an open database handle and, once keep() has run,
 * from the bytes it took into memory. CopyReader is the caller's side of an OpenCopy: it takes the
 * store's lock around reads and changes of the needed range. Its destructor takes the copy off the
 * store's list.
 */
#include "workspace/open_copy.hpp"
#include "workspace/store.hpp"

#include <algorithm>
#include <cstring>

namespace quor::workspace {

// A failed read is remembered in `lost`, and later reads return that error. Clearing the blob
// switches read() to the kept bytes and makes a second call do nothing.
void OpenCopy::keep() {
  if (!blob)
    return;
  kept.resize(size - neededFrom);
  if (auto r = blob->read(neededFrom, kept); !r) {
    lost = r.error();
    kept = {};
  }
  keptFrom = neededFrom;
  blob.reset();
}

Result<> OpenCopy::read(std::uint64_t offset, std::span<char> out) {
  if (lost)
    return fail(*lost);
  if (blob)
    return blob->read(offset, out);
  // Subtracting instead of adding offset and length avoids overflow. With keptFrom 100 and 200
  // kept bytes, offset 250 leaves 50, so a request for 60 is refused.
  if (offset < keptFrom || offset - keptFrom > kept.size() ||
      out.size() > kept.size() - (offset - keptFrom))
    return fail(internalError("read outside the kept part of a stored copy"));
  std::memcpy(out.data(), kept.data() + (offset - keptFrom), out.size());
  return {};
}

CopyReader::CopyReader(Store &store, BackupInfo info, std::int64_t revision,
                       std::unique_ptr<OpenCopy> copy)
    : store_(&store), info_(std::move(info)), revision_(revision), copy_(std::move(copy)) {}

// The OpenCopy stays at its address, so the pointer in the store's list remains valid; the emptied
// source skips the cleanup in its destructor.
CopyReader::CopyReader(CopyReader &&other) noexcept
    : store_(other.store_), info_(std::move(other.info_)), revision_(other.revision_),
      copy_(std::move(other.copy_)) {}

CopyReader::~CopyReader() {
  if (!copy_)
    return;
  std::lock_guard lock(store_->mu_);
  std::erase(store_->openCopies_, copy_.get());
  copy_.reset(); // the database handle is closed under the lock too
}

std::uint64_t CopyReader::size() const {
  return copy_->size;
}

Result<> CopyReader::read(std::uint64_t offset, std::span<char> out) {
  std::lock_guard lock(store_->mu_);
  return copy_->read(offset, out);
}

void CopyReader::forgetBefore(std::uint64_t offset) {
  std::lock_guard lock(store_->mu_);
  // The mark moves forward only, so a smaller offset cannot bring back bytes already given up.
  copy_->neededFrom = std::max(copy_->neededFrom, offset);
}

std::optional<bool> CopyReader::compactForm() const {
  return copy_->compact; // set when the copy was opened, never changed
}

Result<> CopyReader::noteCompactForm(bool compact) {
  return store_->noteCompact(*copy_, revision_, compact);
}

} // namespace quor::workspace
