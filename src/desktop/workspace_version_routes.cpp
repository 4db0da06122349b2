/*
 * Lists the kept versions, sends one of them, and makes one current again. The id in the path is
 * parsed before the store is asked, and both a malformed id and one the store does not find end in
 * the same 404, so a client can't tell them apart. Restoring also accepts an expected revision and
 * answers like a save, with the new current copy and its ETag, so an editor can go on saving from
 * there.
 */
#include "desktop/workspace_version_routes.hpp"

#include "desktop/routes.hpp"
#include "desktop/workspace_http.hpp"
#include "service/json_io.hpp"
#include "text/utf8.hpp"

#include <optional>

namespace quor::desktop {

namespace {

json::Json versionJSON(const workspace::VersionEntry &entry) {
  json::Json j = json::Json::object();
  j["id"] = workspace::versionIdText(entry.id);
  j["kind"] = entry.id.kind == workspace::VersionKind::Backup ? "backup" : "snapshot";
  // The copy's description is merged into the same object, so id and kind sit beside createdAt,
  // appVersion and bytes rather than above a nested member.
  j.update(infoJSON(entry));
  // The member is left out, not set to null, when an entry has no reason.
  if (entry.reason)
    j["reason"] = workspace::snapshotReasonText(*entry.reason);
  return j;
}

void handleList(workspace::Store *store, net::ResponseWriter &w) {
  if (!store)
    return writeDesktopError(w, 503, kBackupsUnavailable);
  auto versions = store->versions();
  if (!versions)
    return writeDesktopError(w, 500, versions.error().text());
  json::Json list = json::Json::array();
  for (const auto &entry : *versions)
    list.push_back(versionJSON(entry));
  json::Json j = json::Json::object();
  j["versions"] = std::move(list);
  service::writeJSON(w, 200, j);
}

void handleRead(workspace::Store *store, net::Request &req, net::ResponseWriter &w) {
  if (!store)
    return writeDesktopError(w, 503, kBackupsUnavailable);
  auto id = workspace::parseVersionId(req.pathValue("id"));
  if (!id)
    return writeDesktopError(w, 404, kNoSuchVersion);
  auto copy = store->openVersion(*id);
  if (!copy)
    return writeDesktopError(w, 500, copy.error().text());
  // A successful call with an empty result means that the id is well formed but names no stored
  // copy, which is a 404 and not a store failure.
  if (!*copy)
    return writeDesktopError(w, 404, kNoSuchVersion);
  // Unlike the latest route, this sets no ETag, so the answer gives the client no revision to send
  // in If-Match.
  sendStoredCopy(**copy, w);
}

// The body may be empty; otherwise it is read as a save's body, of which only
// `appVersion` counts.
std::optional<std::string> restoreAppVersion(net::Request &req) {
  const auto &body = req.readBody(kRestoreBodyLimit);
  // A body over the limit is refused outright, even if its first value would be complete within
  // the part that was read.
  if (!body || body->truncated)
    return std::nullopt;
  // This has to come before parsing, since parseWriteRequest refuses a blank body. The empty
  // string means "no version given", while nullopt makes the caller answer 400.
  if (text::trimSpace(body->data).empty())
    return std::string();
  auto parsed = parseWriteRequest(body->data);
  if (!parsed)
    return std::nullopt;
  return std::move(parsed->appVersion);
}

void handleRestore(workspace::Store *store, net::Request &req, net::ResponseWriter &w) {
  if (!store)
    return writeDesktopError(w, 503, kBackupsUnavailable);
  auto id = workspace::parseVersionId(req.pathValue("id"));
  if (!id)
    return writeDesktopError(w, 404, kNoSuchVersion);
  // The body is read only once the id has parsed, so a malformed id gets its 404 whatever the body
  // holds.
  auto appVersion = restoreAppVersion(req);
  if (!appVersion)
    return writeDesktopError(w, 400, kBadBody);
  auto restored = store->restore(*id, *appVersion, ifMatchRevision(req));
  // NotFound has to be picked out first: writeStoreError keeps a status only for Api errors and
  // would answer 500 here.
  if (!restored && restored.error().kind == ErrorKind::NotFound)
    return writeDesktopError(w, 404, kNoSuchVersion);
  if (!restored)
    return writeStoreError(w, restored.error(), 500);
  setRevisionTag(w, restored->revision);
  writeWritten(w, "current", restored->current);
}

} // namespace

void addWorkspaceVersionRoutes(net::Router &router, workspace::Store *store) {
  router.handle("GET /api/workspace/versions",
                [store](net::Request &, net::ResponseWriter &w) { handleList(store, w); });
  router.handle("GET /api/workspace/versions/{id}",
                [store](net::Request &req, net::ResponseWriter &w) { handleRead(store, req, w); });
  router.handle(
      "POST /api/workspace/versions/{id}/restore",
      [store](net::Request &req, net::ResponseWriter &w) { handleRestore(store, req, w); });
}

} // namespace quor::desktop
