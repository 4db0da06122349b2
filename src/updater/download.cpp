/*
 * Streams an archive to disk in pieces, feeding each piece to the digest and to the file, so the
 * archive is never held whole in memory. The digest is given out only after the byte count has
 * matched exactly.
 */
#include "updater/download.hpp"

#include "core/last_error.hpp"
#include "updater/new_file.hpp"

#include <vector>

namespace quor::updater {

namespace {

constexpr std::size_t kPiece = 64 * 1024;

Error sizeError(std::string text) {
  return invalidError(std::move(text));
}

} // namespace

Result<Digest> downloadExact(net::ByteReader &reader, std::int64_t size,
                             const std::filesystem::path &path, const net::Context &ctx) {
  NewFile out(path);
  if (!out.ok())
    return fail(internalError("create " + path.string() + ": " + lastErrorText()));
  DigestBuilder digest;
  std::vector<char> buf(kPiece);
  std::int64_t total = 0;
  for (;;) {
    // Asked before each read, so a cancelled context stops the copy between pieces.
    if (auto e = ctx.err())
      return fail(*e);
    auto got = reader.read(buf.data(), buf.size());
    if (!got)
      return fail(got.error());
    if (*got == 0)
      break;
    total += static_cast<std::int64_t>(*got);
    // Tested before the piece is written, so the file never receives more than `size` bytes,
    // however long the stream runs.
    if (total > size)
      return fail(
          sizeError("archive is longer than its size of " + std::to_string(size) + " bytes"));
    digest.add({buf.data(), *got});
    if (!out.write(buf.data(), *got))
      return fail(internalError("write " + path.string() + ": " + lastErrorText()));
  }
  if (total != size)
    return fail(
        sizeError("archive is " + std::to_string(total) + " bytes, not " + std::to_string(size)));
  return digest.finish();
}

} // namespace quor::updater
