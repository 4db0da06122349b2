#pragma once
// The version history of the workspace: every kept backup and snapshot, one of them read
// back, and one of them made the current copy again. Ids name their table ("b12" a
// backup, "s7" a snapshot); an unknown or malformed id answers 404. Without a store
// every route answers 503.
//
//   GET  /api/workspace/versions               {"versions": [{id, kind, createdAt,
//                                               appVersion, bytes[, reason]}]}, newest first
//   GET  /api/workspace/versions/{id}          the copy, as "GET /api/workspace/latest" gives it
//   POST /api/workspace/versions/{id}/restore  body {appVersion} optional; honours If-Match;
//                                              {"current": info, "ok": true} with ETag

#include "net/router.hpp"
#include "workspace/store.hpp"

#include <cstddef>

namespace quor::desktop {

// A restore's body carries at most the editor's version.
inline constexpr std::size_t kRestoreBodyLimit = 64 * 1024;

// `store` may be nullptr and must outlive the router.
void addWorkspaceVersionRoutes(net::Router &router, workspace::Store *store);

} // namespace quor::desktop
