/*
 * Sends requests to the speech service and turns its answers into bytes or into errors for the
 * user. sendSpeechRequest opens the stream, after which the caller checks the status and reads the
 * body once, with readSpeechBody on success or readMossError on a refusal. Refusals all end in
 * mossError, which picks the message.
 */
#include "service/tts/speech_client.hpp"

#include "service/tts/tts_messages.hpp"
#include "text/utf8.hpp"
#include "json/reader.hpp"

namespace quor::service {

namespace {

struct MossErrorDetail {
  std::string code;
  std::string message;
};

struct MossErrorBody {
  std::optional<MossErrorDetail> error;
};

Result<void> bindJSON(const json::Json &v, MossErrorDetail &d) {
  return json::Members(v).text("code", d.code).text("message", d.message).done();
}

Result<void> bindJSON(const json::Json &v, MossErrorBody &b) {
  MossErrorDetail detail;
  json::Json raw;
  if (auto r = json::Members(v).field("error", raw).done(); !r)
    return r;
  // A null error leaves b.error empty, which readMossError treats like a body that cannot be
  // decoded.
  if (raw.is_null())
    return {};
  if (auto r = json::bindValue(raw, detail, "error"); !r)
    return r;
  b.error = std::move(detail);
  return {};
}

} // namespace

std::string bearer(std::string_view key) {
  return "Bearer " + std::string(key);
}

Result<SpeechResponse> sendSpeechRequest(const net::Context &ctx, const net::HttpRequest &req) {
  net::Context bounded = ctx.withTimeout(kSpeechClientTimeout);
  auto stream = net::fetchStream(bounded, req);
  if (!stream)
    return fail(stream.error());
  // The bounded context travels with the stream, so the time spent on the header counts against
  // the body read as well.
  return SpeechResponse{std::move(bounded), std::move(*stream)};
}

Result<SpeechBody> readSpeechBody(SpeechResponse &resp, std::size_t limit) {
  // One byte past the limit tells a body that ends exactly there from a longer one.
  auto [bytes, err] = resp.stream->readUpTo(limit + 1);
  if (err)
    return fail(*err);
  SpeechBody body;
  // With a limit of 4, a 5-byte read is cut to 4 and marked truncated, while a 4-byte body stays
  // whole.
  if (bytes.size() > limit) {
    bytes.resize(limit);
    body.truncated = true;
  }
  body.bytes = std::move(bytes);
  return body;
}

// The first matching case wins. Status 400 with "Bad Voice_ID" matches after lowercasing, and the
// user sees the service's text in its own spelling. Unmatched statuses, such as 500, become a 502
// that names the original number.
Error mossError(int status, std::string_view message, std::string_view code) {
  if (status == 401 || status == 403)
    return apiError(401, kSpeechKeyRejectedMessage);
  if (status == 400 && text::toLower(message).find("voice_id") != std::string::npos)
    return apiError(400, std::string(kBadVoiceIDHead) + std::string(message) + kBadVoiceIDTail);
  if (status == 404 &&
      (code == "voice_not_found" || text::toLower(message).find("voice") != std::string::npos))
    return apiError(404, kVoiceNotFoundMessage);
  if (status == 429)
    return apiError(429, kSpeechRateLimitedMessage);
  std::string out = kSpeechFailedHead + std::to_string(status) + kSpeechFailedStatusEnd;
  if (!message.empty()) {
    out += kSpeechDetailSeparator;
    out += message;
  }
  return apiError(502, std::move(out));
}

Error readMossError(SpeechResponse &resp) {
  int status = resp.stream->status();
  auto body = readSpeechBody(resp, kMossErrorBodyLimit);
  MossErrorBody decoded;
  if (body && json::decode(body->bytes, decoded, body->truncated, kMossErrorBodyLimit) &&
      decoded.error)
    return mossError(status, decoded.error->message, decoded.error->code);
  return mossError(status, "", "");
}

} // namespace quor::service
