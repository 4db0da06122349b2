#pragma once
// The one client of the speech service, shared by synthesis and the voice catalogue: a
// request with the service's key, bounded by 35 s overall (reading the body included)
// on top of the caller's context, and the translation of a refusal into a user message.

#include "core/error.hpp"
#include "net/context.hpp"
#include "net/http_client.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace quor::service {

inline constexpr std::chrono::seconds kSpeechClientTimeout{35};
inline constexpr std::size_t kMossErrorBodyLimit = 64 * 1024;

// An answer whose header has arrived; its body is read with readSpeechBody.
struct SpeechResponse {
  net::Context context; // bounds the body read too
  std::unique_ptr<net::ResponseStream> stream;
};

// "Bearer " + key, for the Authorization header.
std::string bearer(std::string_view key);

// Fails as net::fetchStream does: a request that cannot be built (ErrorKind::Invalid) or
// no answer at all (transport failure, deadline, cancellation).
Result<SpeechResponse> sendSpeechRequest(const net::Context &ctx, const net::HttpRequest &req);

struct SpeechBody {
  std::string bytes;
  bool truncated = false; // the body went on past the limit; the rest was not read
};
// At most `limit` bytes of the body; a body that broke off is that failure.
Result<SpeechBody> readSpeechBody(SpeechResponse &resp, std::size_t limit);

// The user's status and message for a refusal of the speech service.
Error mossError(int status, std::string_view message, std::string_view code);
// mossError from a failed answer's error object ({"error":{"code","message"}}), read up to
// 64 KiB; an unreadable body counts as one without code and message.
Error readMossError(SpeechResponse &resp);

} // namespace quor::service
