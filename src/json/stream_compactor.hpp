#pragma once
// The compactor fed in pieces: a JSON text of many megabytes is checked, measured and
// compacted through a buffer of bounded size, never held whole in memory. Its output is
// byte for byte that of appendCompact: insignificant white space removed, "<", ">", "&",
// U+2028 and U+2029 as \u escapes, every other byte (invalid UTF-8 included) as it is.

#include "core/error.hpp"
#include "json/scanner.hpp"

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quor::json {

class StreamCompactor {
public:
  // Takes the next piece of the text and appends its compacted form to `out`. Output
  // stops at the first fault; a failure is final.
  Result<void> feed(std::string_view piece, std::string &out);
  // The same walk without output: only adds to compactedSize().
  Result<void> measure(std::string_view piece);
  // The text has ended: fails unless it held exactly one complete value.
  Result<void> finish();

  // Bytes of output the text has produced so far.
  std::uint64_t compactedSize() const { return produced_; }
  // The output so far is the text so far, byte for byte: nothing dropped, nothing escaped.
  bool unchanged() const { return escapes_ == 0 && produced_ == consumed_; }

private:
  // The states up to Done stand between tokens, where white space is dropped.
  enum class State : std::uint8_t {
    Value,        // a value must come
    ValueOrClose, // after "[": a value or "]"
    KeyOrClose,   // after "{": a member name or "}"
    Key,          // after "," in an object: a member name
    Colon,
    AfterValue, // "," or the close of the open container
    Done,       // the value is complete: only white space may follow
    String,
    Escape,    // after a backslash
    Hex,       // inside \uXXXX
    Separator, // 0xE2 held back: it may begin U+2028 or U+2029
    Separator2,
    Minus,
    Zero,
    Integer,
    Point,
    Fraction,
    Exponent,
    ExponentSign,
    ExponentDigits,
    Literal,
  };

  template <class Sink> Result<void> walk(std::string_view piece, Sink &sink);
  Result<void> stop(ScanStatus status, std::uint64_t offset, int byte = -1);

  State state_{};
  bool started_ = false;          // a value has begun
  bool inKey_ = false;            // the open string is a member name
  std::uint8_t hexLeft_ = 0;      // digits still to come in a \u escape
  const char *literal_ = nullptr; // the rest of true, false or null still to come
  int level_ = 0;
  std::bitset<kMaxDepth + 1> isObject_; // the kind of each open container, by level
  std::uint64_t consumed_ = 0;          // bytes of text taken before the current piece
  std::uint64_t produced_ = 0;
  std::uint64_t escapes_ = 0; // "<", ">", "&", U+2028 and U+2029 written as \u escapes
  std::optional<Error> failed_;
};

} // namespace quor::json
