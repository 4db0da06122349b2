/*
 * Serves the manifest and named files from the folder `dir` through file readers; both calls
 * ignore the context.
 */
#include "shell/updater/local_feed.hpp"

#include "shell/updater/file_reader.hpp"
#include "shell/updater/manifest.hpp"

#include <filesystem>

namespace quor::shell {

Result<std::unique_ptr<net::ByteReader>> localFeed::Manifest(const net::Context &, bool) {
  return openFileReader(std::filesystem::path(dir) / manifestFileName());
}

Result<std::unique_ptr<net::ByteReader>> localFeed::Open(const net::Context &,
                                                         std::string_view name) {
  // Only the part after the last slash or backslash counts: "a/b.zip" is looked up as "b.zip" in
  // `dir`.
  auto slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos)
    name.remove_prefix(slash + 1);
  return openFileReader(std::filesystem::path(dir) / std::string(name));
}

} // namespace quor::shell
