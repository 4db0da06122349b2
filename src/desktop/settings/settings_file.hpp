#pragma once
// The settings files of the data folder: JSON indented by two spaces with nothing after
// the closing brace, replaced whole and readable by the owner only.

#include "core/error.hpp"
#include "json/json.hpp"

#include <string>
#include <string_view>

namespace quor::desktop {

// Members in their stored order; scalars written as on the wire.
std::string encodeIndented(const json::Json &value);

// Creates the missing folders of the path (0700), writes path + ".tmp" (0600), then
// renames it over the path. Gives the first failure; the old file then stays as it was.
Result<void> writePrivateFileAtomically(const std::string &path, std::string_view bytes);
// The record, indented, written as writePrivateFileAtomically does.
Result<void> writeSecretFile(const std::string &path, const json::Json &record);

// The whole file; a failure when it cannot be read (it does not exist, for one).
Result<std::string> readSettingsFile(const std::string &path);

} // namespace quor::desktop
