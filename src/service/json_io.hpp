#pragma once
// The JSON conventions of every route: reading a request body into a record, writing a
// JSON answer, and turning a failure into the error envelope {"error": message}.

#include "net/request.hpp"
#include "net/response.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"

namespace quor::service {

inline constexpr std::size_t kServiceBodyLimit = 2 * 1024 * 1024;
inline constexpr const char *kBadJSONPrefix = "请求体不是合法 JSON：";

// Content-Type application/json; charset=utf-8, the status, the value and a line feed.
void writeJSON(net::ResponseWriter &w, int status, const json::Json &value);
// The envelope with an error's own status (an apiError) or 500 and its text.
void handleAPIError(net::ResponseWriter &w, const Error &err);
json::Json errorEnvelope(std::string_view message);

// Reads the body (at most `limit` bytes) and its first JSON value; a failure is an
// apiError with status 400 and kBadJSONPrefix followed by the reader's description.
Result<json::Json> readJSONValue(net::Request &req, std::size_t limit = kServiceBodyLimit);

template <class T>
Result<void> readJSON(net::Request &req, T &target, std::size_t limit = kServiceBodyLimit) {
  auto v = readJSONValue(req, limit);
  if (!v)
    return fail(v.error());
  if (auto r = json::bindValue(*v, target, ""); !r)
    return fail(apiError(400, kBadJSONPrefix + r.error().message));
  return {};
}

} // namespace quor::service
