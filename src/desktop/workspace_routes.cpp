/*
 * Serves saving, explicit backup, state and the latest copy over HTTP. Each handler first makes
 * sure there is a store, then reads the request if it needs one, calls the store, and maps a
 * failure to a status before it writes anything. Save takes the client's expected revision from
 * If-Match, and save, status and latest give a revision back as an ETag, which is the value the
 * client sends with its next save.
 */
#include "desktop/workspace_routes.hpp"

#include "desktop/routes.hpp"
#include "desktop/workspace_http.hpp"
#include "service/json_io.hpp"

#include <optional>

namespace quor::desktop {

namespace {

json::Json infoOrNull(const std::optional<workspace::BackupInfo> &info) {
  return info ? infoJSON(*info) : json::Json(nullptr);
}

// Save and backup read the same body; a failure is answered here.
std::optional<WriteRequest> readWriteRequest(net::Request &req, net::ResponseWriter &w) {
  // The parsed document is a view into this body and is used after this function returns, so the
  // code relies on the request keeping the body it read.
  const auto &body = req.readBody(kWorkspaceBodyLimit);
  auto parsed = body ? parseWriteRequest(body->data) : std::nullopt;
  if (!parsed)
    writeDesktopError(w, 400, kBadBody);
  return parsed;
}

void handleSave(workspace::Store *store, net::Request &req, net::ResponseWriter &w) {
  if (!store)
    return writeDesktopError(w, 503, kSaveUnavailable);
  auto parsed = readWriteRequest(req, w);
  if (!parsed)
    return;
  // The expected revision is handed to the store rather than compared here; a comparison before
  // the call would leave a gap in which another save could slip in.
  auto saved = store->save(parsed->workspace, parsed->appVersion, ifMatchRevision(req));
  if (!saved)
    return writeStoreError(w, saved.error(), 400);
  // Headers have to be set before writeWritten, which sends the answer.
  setRevisionTag(w, saved->revision);
  writeWritten(w, "current", *saved);
}

void handleBackup(workspace::Store *store, net::Request &req, net::ResponseWriter &w) {
  if (!store)
    return writeDesktopError(w, 503, kBackupsUnavailable);
  auto parsed = readWriteRequest(req, w);
  if (!parsed)
    return;
  // A backup passes no expected revision, so If-Match has no effect on this route, and its answer
  // carries no ETag.
  auto info = store->backup(parsed->workspace, parsed->appVersion);
  if (!info)
    return writeStoreError(w, info.error(), 400);
  writeWritten(w, "latest", *info);
}

void handleStatus(workspace::Store *store, net::ResponseWriter &w) {
  if (!store)
    return writeDesktopError(w, 503, kBackupsUnavailable);
  auto status = store->status();
  if (!status)
    return writeDesktopError(w, 500, status.error().text());
  auto current = store->currentInfo();
  if (!current)
    return writeDesktopError(w, 500, current.error().text());
  json::Json j = json::Json::object();
  j["count"] = status->count;
  j["current"] = infoOrNull(*current);
  // This is constant because a missing store has already been answered with 503 above.
  j["enabled"] = true;
  j["latest"] = infoOrNull(status->latest);
  setRevisionTag(w, status->revision);
  service::writeJSON(w, 200, j);
}

void handleLatest(workspace::Store *store, net::ResponseWriter &w) {
  if (!store)
    return writeDesktopError(w, 503, kBackupsUnavailable);
  auto current = store->openCurrent();
  if (!current)
    return writeDesktopError(w, 500, current.error().text());
  // The current copy wins, and openLatest is called only when there is none. The whole result is
  // moved, so both branches have the same type and share the error and empty checks below.
  auto copy = *current ? std::move(current) : store->openLatest();
  if (!copy)
    return writeDesktopError(w, 500, copy.error().text());
  if (!*copy) {
    // With no copy at all nothing was ever saved, so the revision is the first one: an
    // editor that starts from nothing can still ask that nobody saved meanwhile.
    setRevisionTag(w, 0);
    return writeDesktopError(w, 404, workspace::kNoCopyYet);
  }
  // The tag must be in place before the document starts to go out; sendStoredCopy removes it if it
  // has to answer 500 instead.
  setRevisionTag(w, (*copy)->revision());
  sendStoredCopy(**copy, w);
}

} // namespace

// The pointer is captured as it is and tested on each request, so the routes can be registered
// without a store.
void addWorkspaceRoutes(net::Router &router, workspace::Store *store) {
  router.handle("POST /api/workspace/save",
                [store](net::Request &req, net::ResponseWriter &w) { handleSave(store, req, w); });
  router.handle("POST /api/workspace/backup", [store](net::Request &req, net::ResponseWriter &w) {
    handleBackup(store, req, w);
  });
  router.handle("GET /api/workspace/status",
                [store](net::Request &, net::ResponseWriter &w) { handleStatus(store, w); });
  router.handle("GET /api/workspace/latest",
                [store](net::Request &, net::ResponseWriter &w) { handleLatest(store, w); });
}

} // namespace quor::desktop
