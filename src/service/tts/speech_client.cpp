#include "service/tts/speech_client.hpp"

#include "service/tts/tts_messages.hpp"
#include "text/utf8.hpp"
#include "json/reader.hpp"

namespace quor::service {

namespace {

struct mossErrorDetail {
  std::string Code;
  std::string Message;
};

struct mossErrorBody {
  std::optional<mossErrorDetail> Error;
};

Result<void> bindJSON(const json::Json &v, mossErrorDetail &d) {
  return json::Members(v).text("code", d.Code).text("message", d.Message).done();
}

Result<void> bindJSON(const json::Json &v, mossErrorBody &b) {
  mossErrorDetail detail;
  json::Json raw;
  if (auto r = json::Members(v).field("error", raw).done(); !r)
    return r;
  if (raw.is_null())
    return {};
  if (auto r = json::bindValue(raw, detail, "error"); !r)
    return r;
  b.Error = std::move(detail);
  return {};
}

} // namespace

std::string bearer(std::string_view key) {
  return "Bearer " + std::string(key);
}

Result<speechResponse> sendSpeechRequest(const net::Context &ctx, const net::HttpRequest &req) {
  net::Context bounded = ctx.withTimeout(kSpeechClientTimeout);
  auto stream = net::fetchStream(bounded, req);
  if (!stream)
    return fail(stream.error());
  return speechResponse{std::move(bounded), std::move(*stream)};
}

Result<speechBody> readSpeechBody(speechResponse &resp, std::size_t limit) {
  // One byte past the limit tells a body that ends exactly there from a longer one.
  auto [bytes, err] = resp.stream->readUpTo(limit + 1);
  if (err)
    return fail(*err);
  speechBody body;
  if (bytes.size() > limit) {
    bytes.resize(limit);
    body.truncated = true;
  }
  body.bytes = std::move(bytes);
  return body;
}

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

Error readMossError(speechResponse &resp) {
  int status = resp.stream->status();
  auto body = readSpeechBody(resp, kMossErrorBodyLimit);
  mossErrorBody decoded;
  if (body && json::decode(body->bytes, decoded, body->truncated, kMossErrorBodyLimit) &&
      decoded.Error)
    return mossError(status, decoded.Error->Message, decoded.Error->Code);
  return mossError(status, "", "");
}

} // namespace quor::service
