#pragma once
// An update source that reads a folder holding the manifest and the archives side by side.
// A manifest's `url` members may be full URLs or bare file names: only the last element
// of a name (after its last "/" or "\") is looked up in the folder.

#include "updater/update_source.hpp"

#include <string>

namespace quor::updater {

struct LocalFeed : UpdateSource {
  explicit LocalFeed(std::string folder) : dir(std::move(folder)) {}

  Result<std::unique_ptr<net::ByteReader>> manifest(const net::Context &ctx,
                                                    bool prerelease) override;
  Result<std::unique_ptr<net::ByteReader>> open(const net::Context &ctx,
                                                std::string_view name) override;

  std::string dir;
};

} // namespace quor::updater
