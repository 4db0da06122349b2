/*
 * Serves manifest and archives through openFileReader, so a missing file is reported as NotFound.
 * The context and the prerelease flag have no effect.
 */
#include "updater/local_feed.hpp"

#include "core/path.hpp"
#include "updater/file_reader.hpp"
#include "updater/manifest.hpp"

#include <filesystem>

namespace quor::updater {

Result<std::unique_ptr<net::ByteReader>> LocalFeed::manifest(const net::Context &, bool) {
  return openFileReader(pathFromUtf8(dir) / manifestFileName());
}

Result<std::unique_ptr<net::ByteReader>> LocalFeed::open(const net::Context &,
                                                         std::string_view name) {
  // "releases/app.tar.gz" becomes "app.tar.gz"; a bare name stays whole.
  auto slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos)
    name.remove_prefix(slash + 1);
  return openFileReader(pathFromUtf8(dir) / pathFromUtf8(name));
}

} // namespace quor::updater
