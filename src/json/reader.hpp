#pragma once
// The lenient reader: only the first value of a body is read, members a record lacks are
// ignored, member names match exactly or else case-insensitively (later members win), a
// missing or null member leaves the field as it is, a value of the wrong type is an error.
//
// A record opts in with an overload found by argument-dependent lookup:
//   Result<void> bindJSON(const Json &v, MyRecord &r) {
//     return json::Members(v).text("title", r.title).flag("ok", r.ok).done();
//   }

#include "core/error.hpp"
#include "json/json.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quor::json {

// Parses the first value of `body`. `truncated` says that `body` is only the head of a
// longer body: a value that does not end inside it then fails as too large. Error
// messages are short Chinese descriptions meant to follow a caller's prefix.
Result<Json> parseFirstValue(std::string_view body, bool truncated = false, std::size_t limit = 0);

Result<void> bindValue(const Json &v, std::string &out, std::string_view name);
Result<void> bindValue(const Json &v, bool &out, std::string_view name);
Result<void> bindValue(const Json &v, std::int64_t &out, std::string_view name);
Result<void> bindValue(const Json &v, int &out, std::string_view name);
Result<void> bindValue(const Json &v, double &out, std::string_view name);
Result<void> bindValue(const Json &v, Json &out, std::string_view name); // any value, kept

template <class T>
Result<void> bindValue(const Json &v, std::vector<T> &out, std::string_view name);

// Records: any type with a bindJSON(const Json&, T&) overload.
template <class T>
requires requires(const Json &j, T &t) {
  bindJSON(j, t);
}
Result<void> bindValue(const Json &v, T &out, std::string_view name);

Error typeError(std::string_view name, std::string_view expected, const Json &got);

// Binds the members of one object. Collect fields with the typed adders, then done()
// walks the object's members in order and binds each to the field it names.
class Members {
public:
  explicit Members(const Json &object) : object_(object) {}

  template <class T> Members &field(std::string_view name, T &target) {
    fields_.push_back({name, &target, [](const Json &v, void *t, std::string_view n) {
                         return bindValue(v, *static_cast<T *>(t), n);
                       }});
    return *this;
  }
  Members &text(std::string_view name, std::string &t) { return field(name, t); }
  Members &flag(std::string_view name, bool &t) { return field(name, t); }

  Result<void> done() const;

private:
  struct Field {
    std::string_view name;
    void *target;
    Result<void> (*bind)(const Json &, void *, std::string_view);
  };
  const Json &object_;
  std::vector<Field> fields_;
};

// parseFirstValue + bindValue into `target`.
template <class T>
Result<void> decode(std::string_view body, T &target, bool truncated = false,
                    std::size_t limit = 0) {
  auto v = parseFirstValue(body, truncated, limit);
  if (!v)
    return fail(v.error());
  return bindValue(*v, target, "");
}

template <class T>
Result<void> bindValue(const Json &v, std::vector<T> &out, std::string_view name) {
  if (v.is_null())
    return {};
  if (!v.is_array())
    return fail(typeError(name, "数组", v));
  out.clear();
  out.reserve(v.size());
  for (const auto &item : v) {
    T element{};
    if (auto r = bindValue(item, element, name); !r)
      return r;
    out.push_back(std::move(element));
  }
  return {};
}

template <class T>
requires requires(const Json &j, T &t) {
  bindJSON(j, t);
}
Result<void> bindValue(const Json &v, T &out, std::string_view name) {
  if (v.is_null())
    return {};
  if (!v.is_object())
    return fail(typeError(name, "对象", v));
  return bindJSON(v, out);
}

} // namespace quor::json
