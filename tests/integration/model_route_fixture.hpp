#pragma once
// The service with its real route table on a loopback port, pointed at a fake model
// provider; what a test reads back: the answer, and what each model call carried.

#include "fakes/fake_provider.hpp"
#include "service/llm/structured.hpp"
#include "service/server.hpp"
#include "support/json_answer.hpp"
#include "support/raw_http.hpp"
#include "support/test_server.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

namespace quor::modeltest {

// Replaces each "%s" / "%d" of `format` in order; a plain stand-in for the service's own
// filling, so that a fault there shows.
inline std::string fill(std::string format, std::initializer_list<std::string> args) {
  std::size_t at = 0;
  for (const auto &a : args) {
    auto s = format.find("%s", at), d = format.find("%d", at);
    auto p = std::min(s, d);
    if (p == std::string::npos)
      break;
    format.replace(p, 2, a);
    at = p + a.size();
  }
  return format;
}

inline std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i)
    out += piece;
  return out;
}

inline const std::string kEllipsis = "\xE2\x80\xA6";

class ModelRouteTest : public ::testing::Test {
protected:
  ModelRouteTest() : server_("", fake_.config()), http_(server_.handler()) {}

  test::RawResponse post(const std::string &path, const std::string &body) {
    return test::rawRequest(http_.port(), "POST", path, {"Content-Type: application/json"}, body);
  }
  test::RawResponse post(const std::string &path, const json::Json &body) {
    return post(path, body.dump());
  }

  static std::string errorOf(const test::RawResponse &r) { return test::errorOf(r); }

  std::string modelOf(const test::RecordedRequest &r) const {
    return r.json()["model"].get<std::string>();
  }
  std::string systemOf(const test::RecordedRequest &r) const {
    return r.json()["messages"][0]["content"].get<std::string>();
  }
  std::string userOf(const test::RecordedRequest &r) const {
    return r.json()["messages"][1]["content"].get<std::string>();
  }
  // The system prompt a structured call sends for `system` and `schema`.
  static std::string withSchema(std::string_view system, std::string_view schema) {
    return std::string(system) + std::string(service::llm::kSchemaInstruction) +
           std::string(schema);
  }

  test::FakeProvider fake_;
  service::Server server_;
  test::TestServer http_;
};

} // namespace quor::modeltest
