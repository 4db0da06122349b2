#pragma once
// Reading the JSON answers of the service and desktop routes in tests.

#include "support/raw_http.hpp"
#include "json/reader.hpp"

#include <string>

namespace quor::test {

// The answer's body as JSON; null when it is not JSON at all.
inline json::Json bodyJSON(const RawResponse &r) {
  auto v = json::parseFirstValue(r.body);
  return v ? *v : json::Json();
}

// The text of an {"error": …} answer, or a marker holding the whole body when the answer
// is not such an envelope, so that a failing comparison shows what came instead.
inline std::string errorOf(const RawResponse &r) {
  auto j = bodyJSON(r);
  if (!j.is_object() || !j.contains("error") || !j["error"].is_string())
    return "<no error member: " + r.body + ">";
  return j["error"].get<std::string>();
}

} // namespace quor::test
