#pragma once
// Copies a JSON text compacted (insignificant white space removed) with the writer's
// escapes ("<", ">", "&", U+2028, U+2029 as \u escapes) in one pass, without building a
// tree: for embedding a stored document of many megabytes in an answer. For a document
// read in pieces, see stream_compactor.hpp.

#include "core/error.hpp"

#include <string>
#include <string_view>

namespace quor::json {

// Appends the compacted form of `raw` (one complete value) to `out`. Fails on text that
// is not one valid JSON value.
Result<void> appendCompact(std::string &out, std::string_view raw);

// True when `raw` is one valid JSON value that appendCompact would copy unchanged, so
// that it can be embedded as it is.
bool isCompact(std::string_view raw);

} // namespace quor::json
