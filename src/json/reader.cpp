/*
 * Turns a request body into a Json tree and copies its members into typed variables.
 * parseFirstValue lets the scanner find the extent of the first value, parses just that span, and
 * parses a repaired copy if the first attempt is not possible or fails. The bindValue overloads
 * each check one value's type and write it out; apart from the Json one, they leave the target
 * alone on null. Members::done walks an object and passes each member to the field whose name
 * matches. Failures come back as Results with a message for the client.
 */
#include "json/reader.hpp"

#include "text/utf8.hpp"
#include "json/scan_impl.hpp"
#include "json/scanner.hpp"

#include <cmath>
#include <limits>

namespace quor::json {

namespace {

Error readError(std::string message) {
  return invalidError(std::move(message));
}

// A limit of 0 means that no figure is known, so the message names none.
std::string tooLargeMessage(std::size_t limit) {
  if (limit == 0)
    return "请求体过大";
  return "请求体超过 " + std::to_string(limit) + " 字节上限";
}

bool isSurrogateEscape(std::string_view s, std::size_t i, char32_t lo, char32_t hi) {
  if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u')
    return false;
  char32_t v = 0;
  for (std::size_t h = 0; h < 4; ++h) {
    char c = s[i + 2 + h];
    v = (v << 4) | static_cast<char32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return v >= lo && v <= hi;
}

// A copy of a scanned value in which what a lenient decoder reads as U+FFFD is written
// as U+FFFD: bad UTF-8 bytes inside strings and \u escapes of lone surrogates.
std::string repair(std::string_view v) {
  std::string out;
  out.reserve(v.size() + 16);
  bool inString = false;
  std::size_t i = 0;
  while (i < v.size()) {
    unsigned char c = static_cast<unsigned char>(v[i]);
    if (!inString) {
      if (c == '"')
        inString = true;
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    if (c == '"') {
      inString = false;
      out.push_back('"');
      ++i;
    } else if (c == '\\') {
      if (isSurrogateEscape(v, i, 0xD800, 0xDBFF)) {
        if (isSurrogateEscape(v, i + 6, 0xDC00, 0xDFFF)) {
          out.append(v.substr(i, 12));
          i += 12;
        } else {
          out += "\\ufffd";
          i += 6;
        }
      } else if (isSurrogateEscape(v, i, 0xDC00, 0xDFFF)) {
        out += "\\ufffd";
        i += 6;
      } else {
        out.append(v.substr(i, 2)); // the scanner checked the escape's form
        i += 2;
      }
    } else if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
    } else {
      std::size_t size = 0;
      text::decodeRune(v, i, size);
      // At a byte of 0x80 or above, size 1 means that it did not decode; a U+FFFD already in the
      // text has size 3 and is copied.
      if (size == 1)
        out += "\xEF\xBF\xBD";
      else
        out.append(v.substr(i, size));
      i += size;
    }
  }
  return out;
}

const char *typeName(const Json &v) {
  switch (v.type()) {
  case Json::value_t::null:
    return "null";
  case Json::value_t::boolean:
    return "布尔值";
  case Json::value_t::number_integer:
  case Json::value_t::number_unsigned:
    return "整数";
  case Json::value_t::number_float:
    return "数字";
  case Json::value_t::string:
    return "字符串";
  case Json::value_t::array:
    return "数组";
  case Json::value_t::object:
    return "对象";
  default:
    return "未知类型";
  }
}

// An empty name stands for the value as a whole, not for a member.
std::string memberLabel(std::string_view name) {
  if (name.empty())
    return "JSON 值";
  return "成员 " + std::string(name) + " ";
}

// An integral JSON number within [lo, hi]; 2.0 counts as integral.
Result<void> bindIntegral(const Json &v, std::int64_t &out, std::string_view name, std::int64_t lo,
                          std::int64_t hi) {
  // Null counts as absent: success, with `out` unchanged.
  if (v.is_null())
    return {};
  if (!v.is_number())
    return fail(typeError(name, "整数", v));
  std::int64_t value = 0;
  bool inRange = true;
  // Must come before the is_number_integer test, which is true for unsigned numbers too. Comparing
  // as unsigned keeps 18446744073709551615 from turning into -1 and passing the range check.
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    inRange = u <= static_cast<std::uint64_t>(hi);
    value = inRange ? static_cast<std::int64_t>(u) : 0;
  } else if (v.is_number_integer()) {
    value = v.get<std::int64_t>();
  } else {
    double d = v.get<double>();
    if (std::trunc(d) != d) // also NaN and infinities
      return fail(typeError(name, "整数", v));
    // Casting a double outside the range of int64 is undefined, so it is tested first. The upper
    // bound is 2^63 with a strict `<`, because the largest int64 has no exact double.
    inRange = d >= -9223372036854775808.0 && d < 9223372036854775808.0;
    value = inRange ? static_cast<std::int64_t>(d) : 0;
  }
  if (!inRange || value < lo || value > hi)
    return fail(readError(memberLabel(name) + "的数值超出范围"));
  out = value;
  return {};
}

} // namespace

Result<Json> parseFirstValue(std::string_view body, bool truncated, std::size_t limit) {
  ScanResult scan = scanFirstValue(body);
  switch (scan.status) {
  case ScanStatus::Ok:
    break;
  case ScanStatus::Empty:
    // With a truncated body the cut is the likely reason that no value was found, so the limit is
    // reported instead of an empty body.
    return fail(readError(truncated ? tooLargeMessage(limit) : "请求体为空"));
  case ScanStatus::Incomplete:
    if (truncated)
      return fail(readError(tooLargeMessage(limit)));
    return fail(readError(detail::describeFailure(body, scan.status, scan.offset)));
  default:
    return fail(readError(detail::describeFailure(body, scan.status, scan.offset)));
  }
  std::string_view value = body.substr(scan.span.begin, scan.span.end - scan.span.begin);
  // Only objects and arrays end at a byte of their own: a scalar that reaches the end
  // of a cut body may go on after the cut.
  if (truncated && scan.span.end == body.size() && value.front() != '{' && value.front() != '[')
    return fail(readError(tooLargeMessage(limit)));

  try {
    if (text::isValidUTF8(value)) {
      // With exceptions off, a refused text gives a discarded value, and control goes on to the
      // repair. Most bodies are thus parsed without being copied.
      Json parsed = Json::parse(value.begin(), value.end(), nullptr, false);
      if (!parsed.is_discarded())
        return parsed;
    }
    // Reached for bad UTF-8 and for valid UTF-8 that the parser refused, such as a lone surrogate
    // escape. This second parse throws on failure.
    std::string repaired = repair(value);
    return Json::parse(repaired.begin(), repaired.end());
  } catch (const Json::parse_error &e) {
    // The parser counts from the start of the value, so the value's offset in the body is added.
    // The position is approximate because repair can change lengths: one bad byte becomes three.
    return fail(
        readError("JSON 无法解析（约在偏移 " + std::to_string(scan.span.begin + e.byte) + " 处）"));
  } catch (const std::exception &) {
    // Takes errors of other types, such as the out_of_range the library raises for a number too
    // large for a double.
    return fail(readError("JSON 无法解析"));
  }
}

Error typeError(std::string_view name, std::string_view expected, const Json &got) {
  std::string gotName = typeName(got);
  // Tells 2.5 from 2.0 in the message, so that a fraction given for an integer is named as such.
  if (got.is_number_float()) {
    double d = got.get<double>();
    gotName = std::trunc(d) == d ? "数字" : "小数";
  }
  std::string message = memberLabel(name) + "应为" + std::string(expected) + "，实际为" + gotName;
  return readError(std::move(message));
}

Result<void> bindValue(const Json &v, std::string &out, std::string_view name) {
  if (v.is_null())
    return {};
  if (!v.is_string())
    return fail(typeError(name, "字符串", v));
  out = v.get_ref<const Json::string_t &>();
  return {};
}

Result<void> bindValue(const Json &v, bool &out, std::string_view name) {
  if (v.is_null())
    return {};
  if (!v.is_boolean())
    return fail(typeError(name, "布尔值", v));
  out = v.get<bool>();
  return {};
}

Result<void> bindValue(const Json &v, std::int64_t &out, std::string_view name) {
  return bindIntegral(v, out, name, std::numeric_limits<std::int64_t>::min(),
                      std::numeric_limits<std::int64_t>::max());
}

Result<void> bindValue(const Json &v, int &out, std::string_view name) {
  // Starts from the current value: on null bindIntegral succeeds without writing, and the
  // assignment below then puts the same number back.
  std::int64_t value = out;
  auto r = bindIntegral(v, value, name, std::numeric_limits<int>::min(),
                        std::numeric_limits<int>::max());
  if (r)
    out = static_cast<int>(value);
  return r;
}

Result<void> bindValue(const Json &v, double &out, std::string_view name) {
  if (v.is_null())
    return {};
  if (!v.is_number())
    return fail(typeError(name, "数字", v));
  // Integers are accepted and converted; beyond 2^53 they may be rounded.
  out = v.get<double>();
  return {};
}

// Takes a value of whatever type, and unlike the other overloads it stores null as well.
Result<void> bindValue(const Json &v, Json &out, std::string_view) {
  out = v;
  return {};
}

Result<void> Members::done() const {
  if (object_.is_null())
    return {};
  if (!object_.is_object())
    return fail(typeError("", "对象", object_));
  // Members are bound in the object's order. "Name" and "name" can both reach one field, and then
  // the later one is bound last.
  for (const auto &[key, value] : object_.get_ref<const Json::object_t &>()) {
    // An exact match among all the fields goes before one that ignores case: with fields "id" and
    // "ID", the key "ID" finds the second.
    const Field *target = nullptr;
    for (const auto &f : fields_)
      if (f.name == key) {
        target = &f;
        break;
      }
    if (!target)
      for (const auto &f : fields_)
        if (text::equalFold(f.name, key)) {
          target = &f;
          break;
        }
    // Members that no field asks for are ignored.
    if (!target)
      continue;
    // Stops at the first failure; fields bound before it keep their new values.
    if (auto r = target->bind(value, target->target, target->name); !r)
      return r;
  }
  return {};
}

} // namespace quor::json
