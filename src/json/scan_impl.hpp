#pragma once
// Private to src/json: the JSON syntax walker behind the scanner, with the character
// tests and failure texts the reader and the stream compactor (a byte-at-a-time machine
// of its own) share. The walker walks one value without recursion and hands every token
// to a sink:
//   sink.token(p, n)   a structural character, number or literal, as its bytes
//   sink.string(p, n)  a string, quotes included, already checked for form
// A sink that does nothing makes it a validator.

#include "json/scanner.hpp"

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace quor::json::detail {

inline bool isJsonSpace(unsigned char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

inline std::size_t skipSpace(std::string_view t, std::size_t i) {
  while (i < t.size() && isJsonSpace(static_cast<unsigned char>(t[i])))
    ++i;
  return i;
}

inline bool isDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}

inline bool isHex(unsigned char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Bytes that end the plain run of a string: the quote, the backslash and control bytes.
struct StringStops {
  bool stop[256] = {};
  constexpr StringStops() {
    for (int c = 0; c < 0x20; ++c)
      stop[c] = true;
    stop[static_cast<unsigned char>('"')] = true;
    stop[static_cast<unsigned char>('\\')] = true;
  }
};
inline constexpr StringStops kStringStops{};

// A string starting at the quote at `i`. On Ok, `i` is one past the closing quote; on
// failure, the offending offset.
inline ScanStatus scanString(std::string_view t, std::size_t &i) {
  const auto *p = reinterpret_cast<const unsigned char *>(t.data());
  const std::size_t n = t.size();
  std::size_t k = i + 1;
  for (;;) {
    while (k < n && !kStringStops.stop[p[k]])
      ++k;
    if (k >= n) {
      i = n;
      return ScanStatus::Incomplete;
    }
    unsigned char c = p[k];
    if (c == '"') {
      i = k + 1;
      return ScanStatus::Ok;
    }
    if (c < 0x20) {
      i = k;
      return ScanStatus::Syntax;
    }
    // backslash
    if (k + 1 >= n) {
      i = n;
      return ScanStatus::Incomplete;
    }
    switch (p[k + 1]) {
    case '"':
    case '\\':
    case '/':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't':
      k += 2;
      break;
    case 'u':
      for (std::size_t h = 0; h < 4; ++h) {
        if (k + 2 + h >= n) {
          i = n;
          return ScanStatus::Incomplete;
        }
        if (!isHex(p[k + 2 + h])) {
          i = k + 2 + h;
          return ScanStatus::Syntax;
        }
      }
      k += 6;
      break;
    default:
      i = k + 1;
      return ScanStatus::Syntax;
    }
  }
}

// A number starting at `i`. A number that reaches the end of the text counts as
// complete (it is complete when it is the top-level value).
inline ScanStatus scanNumber(std::string_view t, std::size_t &i) {
  const std::size_t n = t.size();
  std::size_t k = i;
  auto at = [&](std::size_t j) { return static_cast<unsigned char>(t[j]); };
  if (at(k) == '-') {
    ++k;
    if (k >= n) {
      i = n;
      return ScanStatus::Incomplete;
    }
  }
  if (at(k) == '0') {
    ++k;
  } else if (isDigit(at(k))) {
    while (k < n && isDigit(at(k)))
      ++k;
  } else {
    i = k;
    return ScanStatus::Syntax;
  }
  if (k < n && at(k) == '.') {
    ++k;
    if (k >= n) {
      i = n;
      return ScanStatus::Incomplete;
    }
    if (!isDigit(at(k))) {
      i = k;
      return ScanStatus::Syntax;
    }
    while (k < n && isDigit(at(k)))
      ++k;
  }
  if (k < n && (at(k) == 'e' || at(k) == 'E')) {
    ++k;
    if (k < n && (at(k) == '+' || at(k) == '-'))
      ++k;
    if (k >= n) {
      i = n;
      return ScanStatus::Incomplete;
    }
    if (!isDigit(at(k))) {
      i = k;
      return ScanStatus::Syntax;
    }
    while (k < n && isDigit(at(k)))
      ++k;
  }
  i = k;
  return ScanStatus::Ok;
}

inline ScanStatus scanLiteral(std::string_view t, std::size_t &i, std::string_view word) {
  for (std::size_t h = 0; h < word.size(); ++h) {
    if (i + h >= t.size()) {
      i = t.size();
      return ScanStatus::Incomplete;
    }
    if (t[i + h] != word[h]) {
      i += h;
      return ScanStatus::Syntax;
    }
  }
  i += word.size();
  return ScanStatus::Ok;
}

struct WalkResult {
  ScanStatus status = ScanStatus::Ok;
  std::size_t end = 0; // one past the value (Ok), else where it stopped
};

// Walks the value that starts at `i` (no white space before it). `depth` is the number
// of containers already open around it.
template <class Sink>
WalkResult walkValue(std::string_view t, std::size_t i, Sink &sink, int depth = 0) {
  std::bitset<kMaxDepth + 1> isObject; // kind of each open container, by level
  int level = 0;
  const std::size_t n = t.size();
  auto stop = [](ScanStatus s, std::size_t at) { return WalkResult{s, at}; };

  enum class Next { Value, AfterValue, Key };
  Next next = Next::Value;
  for (;;) {
    switch (next) {
    case Next::Value: {
      i = skipSpace(t, i);
      if (i >= n)
        return stop(ScanStatus::Incomplete, n);
      char c = t[i];
      if (c == '{' || c == '[') {
        if (depth + level >= kMaxDepth)
          return stop(ScanStatus::TooDeep, i);
        isObject[level++] = (c == '{');
        sink.token(t.data() + i, 1);
        i = skipSpace(t, i + 1);
        if (i >= n)
          return stop(ScanStatus::Incomplete, n);
        char d = t[i];
        if (d == (c == '{' ? '}' : ']')) {
          sink.token(t.data() + i, 1);
          ++i;
          --level;
          next = Next::AfterValue;
        } else if (c == '{') {
          if (d != '"')
            return stop(ScanStatus::Syntax, i);
          next = Next::Key;
        } else {
          next = Next::Value;
        }
        continue;
      }
      std::size_t start = i;
      ScanStatus s;
      if (c == '"') {
        s = scanString(t, i);
        if (s != ScanStatus::Ok)
          return stop(s, i);
        sink.string(t.data() + start, i - start);
      } else {
        if (c == '-' || isDigit(static_cast<unsigned char>(c)))
          s = scanNumber(t, i);
        else if (c == 't')
          s = scanLiteral(t, i, "true");
        else if (c == 'f')
          s = scanLiteral(t, i, "false");
        else if (c == 'n')
          s = scanLiteral(t, i, "null");
        else
          return stop(ScanStatus::Syntax, i);
        if (s != ScanStatus::Ok)
          return stop(s, i);
        sink.token(t.data() + start, i - start);
      }
      next = Next::AfterValue;
      continue;
    }
    case Next::AfterValue: {
      if (level == 0)
        return WalkResult{ScanStatus::Ok, i};
      i = skipSpace(t, i);
      if (i >= n)
        return stop(ScanStatus::Incomplete, n);
      char c = t[i];
      bool inObject = isObject[level - 1];
      if (c == ',') {
        sink.token(t.data() + i, 1);
        i = skipSpace(t, i + 1);
        if (inObject) {
          if (i >= n)
            return stop(ScanStatus::Incomplete, n);
          if (t[i] != '"')
            return stop(ScanStatus::Syntax, i);
          next = Next::Key;
        } else {
          next = Next::Value;
        }
        continue;
      }
      if (c == (inObject ? '}' : ']')) {
        sink.token(t.data() + i, 1);
        ++i;
        --level;
        continue;
      }
      return stop(ScanStatus::Syntax, i);
    }
    case Next::Key: {
      std::size_t start = i;
      ScanStatus s = scanString(t, i);
      if (s != ScanStatus::Ok)
        return stop(s, i);
      sink.string(t.data() + start, i - start);
      i = skipSpace(t, i);
      if (i >= n)
        return stop(ScanStatus::Incomplete, n);
      if (t[i] != ':')
        return stop(ScanStatus::Syntax, i);
      sink.token(t.data() + i, 1);
      ++i;
      next = Next::Value;
      continue;
    }
    }
  }
}

// A short Chinese description of a failed scan: `byte` is the offending byte of a
// syntax fault, -1 when there is none.
std::string describeFailureAt(ScanStatus status, std::uint64_t offset, int byte);
// The same for a fault at `offset` in `text`.
std::string describeFailure(std::string_view text, ScanStatus status, std::size_t offset);

struct NullSink {
  void token(const char *, std::size_t) {}
  void string(const char *, std::size_t) {}
};

} // namespace quor::json::detail
