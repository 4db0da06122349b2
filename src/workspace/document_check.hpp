#pragma once
// The only look the store takes inside a workspace document: it must be present, at
// most 16 MiB, and a JSON object by its first character after white space.

#include "core/error.hpp"

#include <cstddef>
#include <string_view>

namespace quor::workspace {

inline constexpr std::size_t kMaxDocumentBytes = 16 * 1024 * 1024;

// Which operation asks: the messages name it.
enum class DocumentUse { Save, Backup };

// Refusals are Invalid errors with HTTP status 400 and the user's message.
Result<> checkDocument(std::string_view content, DocumentUse use);

} // namespace quor::workspace
