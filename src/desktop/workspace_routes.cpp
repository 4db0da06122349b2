#include "desktop/workspace_routes.hpp"

#include "core/log.hpp"
#include "desktop/restore_answer.hpp"
#include "desktop/routes.hpp"
#include "service/json_io.hpp"
#include "json/reader.hpp"
#include "json/scanner.hpp"
#include "json/writer.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

namespace quor::desktop {

namespace {

constexpr const char *kSaveUnavailable = "本地存储不可用";
constexpr const char *kBackupsUnavailable = "本地备份库不可用";
constexpr const char *kBadBody = "请求体不是合法 JSON";

// What the writing routes take from their body.
struct WriteRequest {
  std::string_view workspace; // raw bytes inside the body; empty when the member is absent
  std::string appVersion;
};

std::string_view spanText(std::string_view text, json::Span s) {
  return text.substr(s.begin, s.end - s.begin);
}

// The first value of the body must be an object, whose `workspace` member is kept as
// the bytes it was sent as, or null, which reads as an empty request. A value that runs
// past a truncated body is as bad as a malformed one.
std::optional<WriteRequest> parseWriteRequest(std::string_view body) {
  WriteRequest out;
  std::string_view rest = body.substr(std::min(body.find_first_not_of(" \t\r\n"), body.size()));
  if (!rest.starts_with('{')) {
    auto scan = json::scanFirstValue(body);
    if (scan.status == json::ScanStatus::Ok && spanText(body, scan.span) == "null")
      return out;
    return std::nullopt;
  }
  auto workspace = json::findMember(body, "workspace");
  if (!workspace)
    return std::nullopt;
  if (*workspace)
    out.workspace = spanText(body, **workspace);
  auto version = json::findMember(body, "appVersion");
  if (!version)
    return std::nullopt;
  if (*version) {
    auto value = json::parseFirstValue(spanText(body, **version));
    if (!value || !json::bindValue(*value, out.appVersion, "appVersion"))
      return std::nullopt;
  }
  return out;
}

json::Json infoJSON(const workspace::BackupInfo &info) {
  json::Json j = json::Json::object();
  j["createdAt"] = info.CreatedAt;
  j["appVersion"] = info.AppVersion;
  j["bytes"] = info.Bytes;
  return j;
}

json::Json infoOrNull(const std::optional<workspace::BackupInfo> &info) {
  return info ? infoJSON(*info) : json::Json(nullptr);
}

using StoreWrite = Result<workspace::BackupInfo> (workspace::Store::*)(std::string_view,
                                                                       std::string_view);

// Save and backup differ only in their store call, their words and the answer's member.
void handleWrite(workspace::Store *store, net::Request &req, net::ResponseWriter &w,
                 const char *unavailable, StoreWrite write, const char *member) {
  if (!store)
    return writeDesktopError(w, 503, unavailable);
  const auto &body = req.readBody(kWorkspaceBodyLimit);
  if (!body)
    return writeDesktopError(w, 400, kBadBody);
  auto parsed = parseWriteRequest(body->data);
  if (!parsed)
    return writeDesktopError(w, 400, kBadBody);
  auto info = (store->*write)(parsed->workspace, parsed->appVersion);
  if (!info)
    return writeDesktopError(w, 400, info.error().text());
  json::Json j = json::Json::object();
  j[member] = infoJSON(*info);
  j["ok"] = true;
  writeDesktopJSON(w, 200, j);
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
  j["count"] = status->Count;
  j["current"] = infoOrNull(*current);
  j["enabled"] = true;
  j["latest"] = infoOrNull(status->Latest);
  writeDesktopJSON(w, 200, j);
}

void handleLatest(workspace::Store *store, net::ResponseWriter &w) {
  if (!store)
    return writeDesktopError(w, 503, kBackupsUnavailable);
  auto current = store->openCurrent();
  if (!current)
    return writeDesktopError(w, 500, current.error().text());
  auto copy = *current ? std::move(current) : store->openLatest();
  if (!copy)
    return writeDesktopError(w, 500, copy.error().text());
  if (!*copy)
    return writeDesktopError(w, 404, workspace::kNoCopyYet);
  auto sent = writeRestoreAnswer(**copy, w);
  if (sent)
    return;
  if (!w.started())
    return writeDesktopError(w, 500, sent.error().text());
  logLine("workspace restore", sent.error().text()); // the client sees a cut answer
}

} // namespace

void addWorkspaceRoutes(net::Router &router, workspace::Store *store) {
  router.handle("POST /api/workspace/save", [store](net::Request &req, net::ResponseWriter &w) {
    handleWrite(store, req, w, kSaveUnavailable, &workspace::Store::save, "current");
  });
  router.handle("POST /api/workspace/backup", [store](net::Request &req, net::ResponseWriter &w) {
    handleWrite(store, req, w, kBackupsUnavailable, &workspace::Store::backup, "latest");
  });
  router.handle("GET /api/workspace/status",
                [store](net::Request &, net::ResponseWriter &w) { handleStatus(store, w); });
  router.handle("GET /api/workspace/latest",
                [store](net::Request &, net::ResponseWriter &w) { handleLatest(store, w); });
}

} // namespace quor::desktop
