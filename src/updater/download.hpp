#pragma once
// Fetching an archive to disk while its digest is taken.

#include "core/error.hpp"
#include "net/byte_reader.hpp"
#include "net/context.hpp"
#include "updater/signature.hpp"

#include <cstdint>
#include <filesystem>

namespace quor::updater {

// Copies `reader` into a new file at `path`. The stream must hold exactly `size` bytes;
// gives the SHA-256 digest of them.
Result<Digest> downloadExact(net::ByteReader &reader, std::int64_t size,
                             const std::filesystem::path &path, const net::Context &ctx);

} // namespace quor::updater
