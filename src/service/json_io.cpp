/*
 * Writes JSON answers and error envelopes and reads request bodies, with read and parse failures
 * alike reported as status 400.
 */
#include "service/json_io.hpp"

namespace quor::service {

void writeJSON(net::ResponseWriter &w, int status, const json::Json &value) {
  w.headers().set("Content-Type", "application/json; charset=utf-8");
  (void)w.send(status, json::encodeLine(value));
}

json::Json errorEnvelope(std::string_view message) {
  json::Json j = json::Json::object();
  j["error"] = std::string(message);
  return j;
}

void handleAPIError(net::ResponseWriter &w, const Error &err) {
  // Only an Api error passes its own status on; a Provider error from a model's HTTP 429, for
  // instance, is answered with 500 unless formatLLMError has turned it into an Api error first.
  if (err.kind == ErrorKind::Api && err.status != 0) {
    writeJSON(w, err.status, errorEnvelope(err.message));
    return;
  }
  writeJSON(w, 500, errorEnvelope(err.message));
}

Result<json::Json> readJSONValue(net::Request &req, std::size_t limit) {
  const auto &body = req.readBody(limit);
  if (!body)
    return fail(apiError(400, kBadJSONPrefix + body.error().message));
  auto v = json::parseFirstValue(body->data, body->truncated, limit);
  if (!v)
    return fail(apiError(400, kBadJSONPrefix + v.error().message));
  return v;
}

} // namespace quor::service
