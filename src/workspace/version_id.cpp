/*
 * Turns version ids and snapshot reasons into text and back; an unknown reason text falls back to
 * Tier, while a malformed id is refused.
 */
#include "workspace/version_id.hpp"

#include <charconv>

namespace quor::workspace {

std::string versionIdText(VersionId id) {
  return (id.kind == VersionKind::Backup ? "b" : "s") + std::to_string(id.id);
}

std::string_view snapshotReasonText(SnapshotReason reason) {
  switch (reason) {
  case SnapshotReason::Restore:
    return "restore";
  case SnapshotReason::Backup:
    return "backup";
  case SnapshotReason::Tier:
    break;
  }
  return "tier";
}

SnapshotReason snapshotReasonFromText(std::string_view text) {
  if (text == "restore")
    return SnapshotReason::Restore;
  if (text == "backup")
    return SnapshotReason::Backup;
  return SnapshotReason::Tier;
}

std::optional<VersionId> parseVersionId(std::string_view text) {
  // At least one character must follow the letter, so a bare "b" stops here.
  if (text.size() < 2 || (text[0] != 'b' && text[0] != 's'))
    return std::nullopt;
  const auto kind = text[0] == 'b' ? VersionKind::Backup : VersionKind::Snapshot;
  const auto digits = text.substr(1);
  // Digits only: from_chars would take a sign.
  if (digits.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  std::int64_t id = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  // Zero and numbers beyond int64 are refused, the latter through ec. Leading zeros pass: "b007"
  // gives id 7, which versionIdText writes as "b7".
  if (ec != std::errc() || end != digits.data() + digits.size() || id <= 0)
    return std::nullopt;
  return VersionId{kind, id};
}

} // namespace quor::workspace
