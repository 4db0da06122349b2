#pragma once
// What the workspace routes share: their messages, the body of a writing request, a
// stored copy's description and document in answers, and the revision headers that let
// two editors on one workspace notice each other's saves.

#include "core/error.hpp"
#include "net/request.hpp"
#include "net/response.hpp"
#include "workspace/store.hpp"
#include "json/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quor::desktop {

inline constexpr const char *kSaveUnavailable = "本地存储不可用";
inline constexpr const char *kBackupsUnavailable = "本地备份库不可用";
inline constexpr const char *kBadBody = "请求体不是合法 JSON";
inline constexpr const char *kNoSuchVersion = "没有这个版本";

// What the writing routes take from their body.
struct WriteRequest {
  std::string_view workspace; // raw bytes inside the body; empty when the member is absent
  std::string appVersion;
};

// The first value of the body must be an object, whose `workspace` member is kept as
// the bytes it was sent as, or null, which reads as an empty request.
std::optional<WriteRequest> parseWriteRequest(std::string_view body);

// {createdAt, appVersion, bytes}
json::Json infoJSON(const workspace::BackupInfo &info);
// 200 with {member: info, ok: true}, the answer of a write.
void writeWritten(net::ResponseWriter &w, const char *member, const workspace::BackupInfo &info);

// The revision an If-Match header asks for: none without the header. The header holds
// one entity tag as ETag gave it ("12"); any other value gives a revision no copy has,
// so that the write is refused rather than made blindly.
std::optional<std::int64_t> ifMatchRevision(const net::Request &req);
// ETag: "<revision>"
void setRevisionTag(net::ResponseWriter &w, std::int64_t revision);

// A store's refusal: with its own status when it carries one (a changed revision is
// 409), else `status`, and its text.
void writeStoreError(net::ResponseWriter &w, const Error &e, int status);

// 200 with {appVersion, bytes, createdAt, workspace}, the document embedded compacted;
// a copy that is not JSON answers 500 when nothing was sent yet.
void sendStoredCopy(workspace::CopyReader &copy, net::ResponseWriter &w);

} // namespace quor::desktop
