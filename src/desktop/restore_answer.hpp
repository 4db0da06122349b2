#pragma once
// The answer of "GET /api/workspace/latest" for a stored copy: its description and its
// document embedded compacted, read from the database and sent in bounded pieces, so
// that memory stays flat whatever the document's size.

#include "core/error.hpp"
#include "net/response.hpp"
#include "workspace/store.hpp"

#include <cstddef>

namespace quor::desktop {

// Bytes of the document read at a time.
inline constexpr std::size_t kRestorePieceBytes = 64 * 1024;

// Writes 200 with {appVersion, bytes, createdAt, workspace}. A document stored already
// compacted with the writer's escapes (as the store notes) is sent as stored, in one
// pass. Any other is read twice: first to check that it is one JSON value and to
// measure its compacted form (so that a broken copy fails before anything is sent, and
// the length goes in the head), then to send it; a copy stored before the store noted
// its form gets the note then. On a failure with `w.started()` still false nothing was sent
// and the caller answers; after the head the answer is left short of its length, which
// ends the connection.
Result<void> writeRestoreAnswer(workspace::CopyReader &copy, net::ResponseWriter &w);

} // namespace quor::desktop
