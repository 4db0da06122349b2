#pragma once
// Private to src/service/llm: the members of the providers' answers and events that are
// read, as records for the lenient binder (member names exact, else any letter case), and
// the strict decoder of one JSON text.

#include "core/error.hpp"
#include "json/json.hpp"
#include "json/reader.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quor::service::llm::wire {

struct Message {
  std::string content;
};
struct Choice {
  Message message; // whole answers
  Message delta;   // stream events
  std::string text;
};
struct Part {
  std::string text;
};
struct Content {
  std::vector<Part> parts;
};
struct Candidate {
  Content content;
};
struct ErrorBody {
  std::string message;
};

// One answer or event of either protocol: each reader looks at the members it knows.
struct Answer {
  std::vector<Choice> choices;
  std::vector<Candidate> candidates;
  std::optional<ErrorBody> error; // present and not null
};

inline Result<void> bindJSON(const json::Json &v, Message &m) {
  return json::Members(v).text("content", m.content).done();
}
inline Result<void> bindJSON(const json::Json &v, Choice &c) {
  return json::Members(v)
      .field("message", c.message)
      .field("delta", c.delta)
      .text("text", c.text)
      .done();
}
inline Result<void> bindJSON(const json::Json &v, Part &p) {
  return json::Members(v).text("text", p.text).done();
}
inline Result<void> bindJSON(const json::Json &v, Content &c) {
  return json::Members(v).field("parts", c.parts).done();
}
inline Result<void> bindJSON(const json::Json &v, Candidate &c) {
  return json::Members(v).field("content", c.content).done();
}
inline Result<void> bindJSON(const json::Json &v, ErrorBody &e) {
  return json::Members(v).text("message", e.message).done();
}
inline Result<void> bindJSON(const json::Json &v, Answer &a) {
  json::Json err;
  auto r = json::Members(v)
               .field("choices", a.choices)
               .field("candidates", a.candidates)
               .field("error", err)
               .done();
  if (!r)
    return r;
  if (!err.is_null()) {
    ErrorBody body;
    if (auto e = json::bindValue(err, body, "error"); !e)
      return e;
    a.error = std::move(body);
  }
  return {};
}

// Decodes `text` as exactly one JSON value: only JSON white space may surround it.
Result<json::Json> decodeOne(std::string_view text);

// decodeOne, then the binder into `target`.
template <class T> Result<void> decodeInto(std::string_view text, T &target) {
  auto v = decodeOne(text);
  if (!v)
    return fail(v.error());
  return json::bindValue(*v, target, "");
}

} // namespace quor::service::llm::wire
