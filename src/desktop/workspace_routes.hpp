#pragma once
// The workspace routes: save, explicit backup, the store's state, and the copy to
// restore. The document travels as the exact bytes it was sent as; without a store
// (it failed to open) every route answers 503.

#include "net/router.hpp"
#include "workspace/store.hpp"

#include <cstddef>
#include <string>

namespace quor::desktop {

inline constexpr std::size_t kWorkspaceBodyLimit = 20 * 1024 * 1024;

// "POST /api/workspace/save", "POST /api/workspace/backup", "GET /api/workspace/status"
// and "GET /api/workspace/latest". `store` may be nullptr and must outlive the router.
void addWorkspaceRoutes(net::Router &router, workspace::Store *store);

} // namespace quor::desktop
