#pragma once
// Dotted-number version order. A leading "v" and anything after "+" are ignored; numeric
// fields compare as numbers (a missing field counts as 0); a pre-release part after "-"
// ranks below the same version without one, and pre-release parts compare field by
// field, numbers below words.

#include "core/error.hpp"

#include <string_view>

namespace quor::updater {

// Below zero when a < b, zero when equal, above zero when a > b. A text that is not a
// version is an error.
Result<int> compareVersions(std::string_view a, std::string_view b);

Result<bool> isNewerVersion(std::string_view offered, std::string_view running);

} // namespace quor::updater
