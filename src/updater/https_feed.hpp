#pragma once
// The default update source: the manifest at "<origin>/desktop/<manifest name>", each
// `url` of the manifest fetched as it is. Only HTTPS is spoken, plain HTTP only to a
// loopback host. Up to five redirects are followed, each hop held to the same rule
// before it is requested; the archive's size and signature decide as for any feed.

#include "updater/update_source.hpp"

#include <string>

namespace quor::updater {

class HttpsFeed : public UpdateSource {
public:
  // `origin` is "https://host[:port]"; a bare host means HTTPS.
  explicit HttpsFeed(std::string origin);

  Result<std::unique_ptr<net::ByteReader>> manifest(const net::Context &ctx,
                                                    bool prerelease) override;
  Result<std::unique_ptr<net::ByteReader>> open(const net::Context &ctx,
                                                std::string_view name) override;

private:
  std::string origin_;
};

// Refuses any URL but an HTTPS one or a plain HTTP one to a loopback host.
Result<void> checkFeedURL(std::string_view url);

} // namespace quor::updater
