/*
 * Turns request bodies and If-Match headers into values for the store, and the store's results and
 * errors into answers. Parsing copies out the version but leaves the document as a view into the
 * body, so a WriteRequest must not outlive the buffer it was parsed from. The sender of a stored
 * copy expects its caller to have set any ETag already, and takes it back if it fails before the
 * answer has started.
 */
#include "desktop/workspace_http.hpp"

#include "core/log.hpp"
#include "desktop/restore_answer.hpp"
#include "desktop/routes.hpp"
#include "service/json_io.hpp"
#include "json/reader.hpp"
#include "json/scanner.hpp"

#include <algorithm>
#include <charconv>

namespace quor::desktop {

namespace {

std::string_view spanText(std::string_view text, json::Span s) {
  return text.substr(s.begin, s.end - s.begin);
}

// No revision is negative, so this one matches none.
constexpr std::int64_t kUnmatchableRevision = -1;

} // namespace

// A value that runs past a truncated body is as bad as a malformed one.
std::optional<WriteRequest> parseWriteRequest(std::string_view body) {
  WriteRequest out;
  // On a blank body the search gives npos; clamping it to the size makes substr return an empty
  // view instead of throwing.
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
  // The outer result failing rejects the body, while an empty inner one only means that the member
  // is absent, which leaves the field empty.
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
  j["createdAt"] = info.createdAt;
  j["appVersion"] = info.appVersion;
  j["bytes"] = info.bytes;
  return j;
}

void writeWritten(net::ResponseWriter &w, const char *member, const workspace::BackupInfo &info) {
  json::Json j = json::Json::object();
  j[member] = infoJSON(info);
  j["ok"] = true;
  service::writeJSON(w, 200, j);
}

std::optional<std::int64_t> ifMatchRevision(const net::Request &req) {
  auto header = req.headers.get("If-Match");
  if (!header)
    return std::nullopt;
  std::string_view tag = *header;
  tag.remove_prefix(std::min(tag.find_first_not_of(" \t"), tag.size()));
  // With nothing left, npos + 1 wraps to 0, so nothing is removed from the empty view.
  tag.remove_suffix(tag.size() - std::min(tag.find_last_not_of(" \t") + 1, tag.size()));
  // A lone quote both starts and ends with one, hence the length test; it also refuses "" with no
  // digits. A weak tag such as W/"12" fails on its first character.
  if (tag.size() < 3 || !tag.starts_with('"') || !tag.ends_with('"'))
    return kUnmatchableRevision;
  tag = tag.substr(1, tag.size() - 2);
  std::int64_t revision = 0;
  auto [end, ec] = std::from_chars(tag.data(), tag.data() + tag.size(), revision);
  // Checking `end` refuses digits with a tail, such as "12x", which from_chars would otherwise
  // accept as 12.
  if (ec != std::errc() || end != tag.data() + tag.size() || revision < 0)
    return kUnmatchableRevision;
  return revision;
}

void setRevisionTag(net::ResponseWriter &w, std::int64_t revision) {
  w.headers().set("ETag", "\"" + std::to_string(revision) + "\"");
}

void writeStoreError(net::ResponseWriter &w, const Error &e, int status) {
  writeDesktopError(w, e.kind == ErrorKind::Api ? e.status : status, e.text());
}

void sendStoredCopy(workspace::CopyReader &copy, net::ResponseWriter &w) {
  auto sent = writeRestoreAnswer(copy, w);
  if (sent)
    return;
  if (!w.started()) {
    w.headers().erase("ETag"); // describes a copy this answer does not give
    return writeDesktopError(w, 500, sent.error().text());
  }
  logLine("workspace restore", sent.error().text()); // the client sees a cut answer
}

} // namespace quor::desktop
