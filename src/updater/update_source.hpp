#pragma once
// Where the updater reads the manifest and the archives from.

#include "core/error.hpp"
#include "net/byte_reader.hpp"
#include "net/context.hpp"

#include <memory>
#include <string_view>

namespace quor::updater {

class UpdateSource {
public:
  virtual ~UpdateSource() = default;
  // The manifest of this build's platform.
  virtual Result<std::unique_ptr<net::ByteReader>> manifest(const net::Context &ctx,
                                                            bool prerelease) = 0;
  // The file a manifest's `url` member names.
  virtual Result<std::unique_ptr<net::ByteReader>> open(const net::Context &ctx,
                                                        std::string_view name) = 0;
};

} // namespace quor::updater
