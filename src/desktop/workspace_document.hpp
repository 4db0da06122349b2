#pragma once
// The stored workspace document as the editor gets it back: the latest route embeds it
// in its answer and the rescue command exports it, byte for byte the same.

#include "core/error.hpp"

#include <string>
#include <string_view>

namespace quor::desktop {

// Appends the stored `content` compacted, with the JSON writer's escapes and without
// the blanks the store tolerates around it. Fails when it is not one JSON value.
Result<void> appendRestorableDocument(std::string &out, std::string_view content);

} // namespace quor::desktop
