/*
 * Turns a Json tree into compact text by appending to one caller-owned string. appendValue
 * switches on the value's type and calls itself for array items and object members, so stack use
 * grows with nesting depth. Strings and member names go through appendString, floating values
 * through appendNumber, and binary values become base64 strings. Text already in the output string
 * is left alone, which lets the pieces be chained without temporaries.
 */
#include "json/writer.hpp"

#include "text/utf8.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace quor::json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// ASCII bytes written as they are inside a string.
struct SafeSet {
  // Indexed by byte, so an index must be below 128; appendString tests for that first. Entries
  // under 0x20 keep their initial false, which sends control bytes to the escape branch, while
  // 0x7F counts as safe.
  bool safe[128] = {};
  constexpr SafeSet() {
    for (int c = 0x20; c < 0x80; ++c)
      safe[c] = true;
    safe[static_cast<unsigned char>('"')] = false;
    safe[static_cast<unsigned char>('\\')] = false;
    safe[static_cast<unsigned char>('<')] = false;
    safe[static_cast<unsigned char>('>')] = false;
    safe[static_cast<unsigned char>('&')] = false;
  }
};
constexpr SafeSet kSafe{};

template <class Int> void appendInteger(std::string &out, Int v) {
  // The longest 64-bit integer, -9223372036854775808, takes 20 characters, so the conversion
  // cannot run out of room and r.ec is not looked at.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Each group of three bytes becomes four characters of six bits. A rest of one or two bytes is
// padded with "=": 0x4D 0x61 gives v = 0x4D6100, whose top three sextets 19, 22 and 4 yield
// "TWE=". Empty input yields just the two quotes.
void appendBase64(std::string &out, const std::vector<std::uint8_t> &bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  out.push_back('"');
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  if (std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t v = bytes[i] << 16;
    if (rest == 2)
      v |= bytes[i + 1] << 8;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  out.push_back('"');
}

} // namespace

void appendString(std::string &out, std::string_view s) {
  out.push_back('"');
  const auto *p = reinterpret_cast<const unsigned char *>(s.data());
  const std::size_t n = s.size();
  std::size_t start = 0; // first byte not yet copied
  std::size_t i = 0;
  // Bytes from start up to i are a pending run that needs no change. Each escape first flushes
  // that run, then moves start past the escaped input, so plain text is copied in blocks and not
  // byte by byte.
  while (i < n) {
    unsigned char b = p[i];
    if (b < 0x80) {
      if (kSafe.safe[b]) {
        ++i;
        continue;
      }
      out.append(s.data() + start, i - start);
      switch (b) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default: {
        char esc[6] = {'\\', 'u', '0', '0', kHex[b >> 4], kHex[b & 0xF]};
        out.append(esc, 6);
      }
      }
      start = ++i;
      continue;
    }
    std::size_t size = 1;
    text::decodeRune(s, i, size);
    if (size == 1) { // a bad byte: a valid sequence here has two bytes or more
      out.append(s.data() + start, i - start);
      out += "\\ufffd";
      start = ++i;
      continue;
    }
    // A valid sequence led by 0xE2 is three bytes long, so after the size check above both
    // following bytes can be read.
    if (b == 0xE2 && p[i + 1] == 0x80 && (p[i + 2] == 0xA8 || p[i + 2] == 0xA9)) {
      out.append(s.data() + start, i - start);
      out += p[i + 2] == 0xA8 ? "\\u2028" : "\\u2029";
      start = i + size;
    }
    i += size;
  }
  // Copies the run left after the last escape; a string with nothing to escape is copied whole
  // here.
  out.append(s.data() + start, n - start);
  out.push_back('"');
}

void appendNumber(std::string &out, double d) {
  if (!std::isfinite(d)) {
    out += "null"; // JSON has no infinities or NaN
    return;
  }
  double a = std::fabs(d);
  // Zero is kept out of the exponent form, since it would otherwise pass the a < 1e-6 test. So
  // 0.000001 stays fixed, while 0.0000001 is written as 1e-7.
  bool exponent = a != 0 && (a < 1e-6 || a >= 1e21);
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d,
                         exponent ? std::chars_format::scientific : std::chars_format::fixed);
  char *end = r.ptr;
  if (exponent) {
    // "1e-07" becomes "1e-7"; a positive exponent here has at least two digits anyway.
    std::size_t len = static_cast<std::size_t>(end - buf);
    // For "1e-07" the last four characters are "e-07", and the 7 moves over the 0. "1e-10" fails
    // the '0' test and "1e-100" the 'e' test, so both stay as they are.
    if (len >= 4 && end[-4] == 'e' && end[-3] == '-' && end[-2] == '0') {
      end[-2] = end[-1];
      --end;
    }
  }
  out.append(buf, end);
}

void appendValue(std::string &out, const Json &v) {
  switch (v.type()) {
  case Json::value_t::null:
  case Json::value_t::discarded:
    out += "null";
    return;
  case Json::value_t::boolean:
    out += v.get_ref<const Json::boolean_t &>() ? "true" : "false";
    return;
  case Json::value_t::number_integer:
    appendInteger(out, v.get_ref<const Json::number_integer_t &>());
    return;
  case Json::value_t::number_unsigned:
    appendInteger(out, v.get_ref<const Json::number_unsigned_t &>());
    return;
  case Json::value_t::number_float:
    appendNumber(out, v.get_ref<const Json::number_float_t &>());
    return;
  case Json::value_t::string:
    appendString(out, v.get_ref<const Json::string_t &>());
    return;
  case Json::value_t::binary:
    appendBase64(out, v.get_binary());
    return;
  case Json::value_t::array: {
    out.push_back('[');
    bool first = true;
    for (const auto &item : v.get_ref<const Json::array_t &>()) {
      if (!first)
        out.push_back(',');
      first = false;
      appendValue(out, item);
    }
    out.push_back(']');
    return;
  }
  case Json::value_t::object: {
    out.push_back('{');
    bool first = true;
    for (const auto &[key, item] : v.get_ref<const Json::object_t &>()) {
      if (!first)
        out.push_back(',');
      first = false;
      appendString(out, key);
      out.push_back(':');
      appendValue(out, item);
    }
    out.push_back('}');
    return;
  }
  }
  // Reached only when the type matches no case above; null keeps the surrounding text well formed.
  out += "null";
}

std::string encode(const Json &v) {
  std::string out;
  appendValue(out, v);
  return out;
}

std::string encodeLine(const Json &v) {
  std::string out;
  appendValue(out, v);
  out.push_back('\n');
  return out;
}

} // namespace quor::json
