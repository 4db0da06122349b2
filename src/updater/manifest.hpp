#pragma once
// The update manifest a feed serves: the offered version, where its archive lies, the
// archive's exact size and signature, and optional patches from earlier versions.

#include "core/error.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quor::updater {

inline constexpr std::size_t kManifestLimit = 1 << 20;                // bytes read of a manifest
inline constexpr std::int64_t kMaxArchiveSize = 1024LL * 1024 * 1024; // 1 GiB

// A patch from the version `from`, in the delta format of updater/delta.hpp.
struct UpdateDelta {
  std::string from;
  std::string url;
  std::int64_t size = 0;
  std::string signature;
};

struct UpdateManifest {
  std::string version;
  std::string notes;
  std::string date; // RFC 3339, as given
  std::string url;
  std::int64_t size = 0;
  std::string signature; // standard base64 Ed25519 over the archive's SHA-256 digest
  std::vector<UpdateDelta> deltas;
};

// Refuses a manifest without version, url or signature, with a size outside 1 B .. 1 GiB
// or a version that is not one. A delta entry that could not be applied is left out.
Result<UpdateManifest> parseManifest(std::string_view text);

// "update-<platform>-<arch>.json" for this build, in the words of the application
// information: so a build never installs another platform's archive.
std::string manifestFileName();

} // namespace quor::updater
