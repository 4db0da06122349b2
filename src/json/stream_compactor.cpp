#include "json/stream_compactor.hpp"

#include "json/scan_impl.hpp"

namespace quor::json {

namespace {

// Bytes that end the plain run of a string: its end, escapes, control bytes (a fault),
// "<", ">", "&" and 0xE2, the first byte of U+2028 and U+2029.
struct RunStops {
  bool stop[256] = {};
  constexpr RunStops() {
    for (int c = 0; c < 256; ++c)
      stop[c] = detail::kStringStops.stop[c];
    for (unsigned char c : {'<', '>', '&'})
      stop[c] = true;
    stop[0xE2] = true;
  }
};
constexpr RunStops kRunStops{};

// U+2028 or U+2029 at `p`, three bytes long.
bool isSeparator(const unsigned char *p) {
  return p[0] == 0xE2 && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9);
}

// Takes anything but < and > as &. Each result is six bytes long, the length the walker passes
// with it.
const char *markupEscape(unsigned char c) {
  return c == '<' ? "\\u003c" : c == '>' ? "\\u003e" : "\\u0026";
}

struct CountSink {
  std::uint64_t &produced;
  void put(char) { ++produced; }
  void put(const char *, std::size_t n) { produced += n; }
};

struct AppendSink {
  std::string &out;
  std::uint64_t &produced;
  void put(char c) {
    out.push_back(c);
    ++produced;
  }
  void put(const char *p, std::size_t n) {
    out.append(p, n);
    produced += n;
  }
};

} // namespace

Result<void> StreamCompactor::feed(std::string_view piece, std::string &out) {
  AppendSink sink{out, produced_};
  return walk(piece, sink);
}

// Advances the same position and totals as feed, so a piece belongs to one of the two calls; the
// other would read it as further text.
Result<void> StreamCompactor::measure(std::string_view piece) {
  CountSink sink{produced_};
  return walk(piece, sink);
}

Result<void> StreamCompactor::finish() {
  if (failed_)
    return fail(*failed_);
  if (!started_)
    return stop(ScanStatus::Empty, consumed_);
  // A number at the top level ends with the text.
  const bool complete = state_ == State::Done || state_ == State::AfterValue ||
                        state_ == State::Zero || state_ == State::Integer ||
                        state_ == State::Fraction || state_ == State::ExponentDigits;
  // AfterValue also occurs inside containers, hence the level test: [1 ends in Integer at level 1
  // and is incomplete, as is a bare - or 1. at the top level.
  if (level_ != 0 || !complete)
    return stop(ScanStatus::Incomplete, consumed_);
  return {};
}

Result<void> StreamCompactor::stop(ScanStatus status, std::uint64_t offset, int byte) {
  failed_ = invalidError(detail::describeFailureAt(status, offset, byte));
  return fail(*failed_);
}

// One byte at a time through the states, except for the plain runs of strings, which
// hold nearly all of a document's bytes and are copied whole. A state that does not
// take the byte in front of it hands it to the next state.
template <class Sink> Result<void> StreamCompactor::walk(std::string_view piece, Sink &sink) {
  if (failed_)
    return fail(*failed_);
  const auto *p = reinterpret_cast<const unsigned char *>(piece.data());
  const std::size_t n = piece.size();
  std::size_t i = 0;
  // consumed_ counts the bytes of earlier pieces only, so after 100 of them a fault at i = 4 is
  // reported at 104.
  auto syntax = [&](unsigned char c) { return stop(ScanStatus::Syntax, consumed_ + i, c); };
  auto take = [&](unsigned char c, State next) {
    sink.put(static_cast<char>(c));
    ++i;
    state_ = next;
  };
  auto close = [&](unsigned char c) {
    --level_;
    take(c, State::AfterValue);
  };

  while (i < n) {
    // White space between tokens is dropped wherever it may stand.
    if (state_ <= State::Done) {
      // The test above needs the states between tokens to be declared up to Done and those inside
      // a token after it; otherwise spaces in strings would be lost.
      while (i < n && detail::isJsonSpace(p[i]))
        ++i;
      if (i == n)
        break;
    }
    const unsigned char c = p[i];
    switch (state_) {
    case State::String: {
      const std::size_t start = i;
      for (;;) {
        while (i < n && !kRunStops.stop[p[i]])
          ++i;
        // 0xE2 starts many characters (curly quotes, the ellipsis); only two need escapes.
        if (i + 2 < n && p[i] == 0xE2 && !isSeparator(p + i))
          ++i;
        else
          break;
      }
      if (i > start)
        sink.put(piece.data() + start, i - start);
      if (i == n)
        break;
      const unsigned char s = p[i];
      if (s == '"') {
        take(s, inKey_ ? State::Colon : State::AfterValue);
      } else if (s == '\\') {
        take(s, State::Escape);
      } else if (s < 0x20) {
        return syntax(s);
      } else if (s != 0xE2) {
        sink.put(markupEscape(s), 6);
        ++escapes_;
        ++i;
      } else if (i + 2 < n) {
        // The loop above stops at 0xE2 with two bytes after it only for a separator, so the third
        // byte alone tells which one.
        sink.put(p[i + 2] == 0xA8 ? "\\u2028" : "\\u2029", 6);
        ++escapes_;
        i += 3;
      } else { // the piece ends before the character does
        // The 0xE2 is held back, neither written nor counted, until the next bytes show whether an
        // escape replaces it.
        ++i;
        state_ = State::Separator;
      }
      break;
    }
    case State::Separator:
      if (c == 0x80) {
        ++i;
        state_ = State::Separator2;
      } else {
        // Not a separator: the held byte is written now, and c goes back to String, where it may
        // itself be a quote or another stop.
        sink.put('\xE2');
        state_ = State::String;
      }
      break;
    case State::Separator2:
      if (c == 0xA8 || c == 0xA9) {
        sink.put(c == 0xA8 ? "\\u2028" : "\\u2029", 6);
        ++escapes_;
        ++i;
      } else {
        sink.put("\xE2\x80", 2);
      }
      state_ = State::String;
      break;
    case State::Escape:
      if (c == 'u') {
        hexLeft_ = 4;
        take(c, State::Hex);
      } else if (c == '"' || c == '\\' || c == '/' || c == 'b' || c == 'f' || c == 'n' ||
                 c == 'r' || c == 't') {
        take(c, State::String);
      } else {
        return syntax(c);
      }
      break;
    case State::Hex:
      if (!detail::isHex(c))
        return syntax(c);
      take(c, --hexLeft_ == 0 ? State::String : State::Hex);
      break;

    case State::Value:
    case State::ValueOrClose:
      // Only the state right after [ accepts ]. A comma leads to Value instead, so [1,] fails at
      // the bracket.
      if (c == ']' && state_ == State::ValueOrClose) {
        close(c);
      } else if (c == '{' || c == '[') {
        // Tested before isObject_ is indexed; the container that would be number kMaxDepth + 1 is
        // refused.
        if (level_ >= kMaxDepth)
          return stop(ScanStatus::TooDeep, consumed_ + i);
        started_ = true;
        isObject_[level_++] = c == '{';
        take(c, c == '{' ? State::KeyOrClose : State::ValueOrClose);
      } else if (c == '"') {
        started_ = true;
        inKey_ = false;
        take(c, State::String);
      } else if (c == '-' || detail::isDigit(c)) {
        started_ = true;
        take(c, c == '-' ? State::Minus : c == '0' ? State::Zero : State::Integer);
      } else if (c == 't' || c == 'f' || c == 'n') {
        started_ = true;
        // The rest of the word after its first letter; the pointer survives a piece that ends in
        // mid-word.
        literal_ = c == 't' ? "rue" : c == 'f' ? "alse" : "ull";
        take(c, State::Literal);
      } else {
        return syntax(c);
      }
      break;
    case State::KeyOrClose:
    case State::Key:
      if (c == '}' && state_ == State::KeyOrClose)
        close(c);
      else if (c == '"') {
        inKey_ = true;
        take(c, State::String);
      } else
        return syntax(c);
      break;
    case State::Colon:
      if (c == ':')
        take(c, State::Value);
      else
        return syntax(c);
      break;
    case State::AfterValue:
      // White space was skipped, so any byte here is extra: Done rejects it on the next round,
      // with the same offset.
      if (level_ == 0)
        state_ = State::Done;
      else if (c == ',')
        take(c, isObject_[level_ - 1] ? State::Key : State::Value);
      else if (c == (isObject_[level_ - 1] ? '}' : ']'))
        close(c);
      else
        return syntax(c);
      break;
    case State::Done:
      return syntax(c);

    case State::Minus:
      if (!detail::isDigit(c))
        return syntax(c);
      take(c, c == '0' ? State::Zero : State::Integer);
      break;
    case State::Zero:
    case State::Integer:
    case State::Fraction:
      // After a leading 0 no digit is taken: 01 moves to AfterValue, which passes the 1 on to Done
      // or rejects it.
      if (detail::isDigit(c) && state_ != State::Zero)
        take(c, state_);
      else if (c == '.' && state_ != State::Fraction)
        take(c, State::Point);
      else if (c == 'e' || c == 'E')
        take(c, State::Exponent);
      else
        state_ = State::AfterValue;
      break;
    case State::Point:
      if (!detail::isDigit(c))
        return syntax(c);
      take(c, State::Fraction);
      break;
    case State::Exponent:
      if (c == '+' || c == '-')
        take(c, State::ExponentSign);
      else if (detail::isDigit(c))
        take(c, State::ExponentDigits);
      else
        return syntax(c);
      break;
    case State::ExponentSign:
      if (!detail::isDigit(c))
        return syntax(c);
      take(c, State::ExponentDigits);
      break;
    case State::ExponentDigits:
      if (detail::isDigit(c))
        take(c, State::ExponentDigits);
      else
        state_ = State::AfterValue;
      break;
    case State::Literal:
      if (c != static_cast<unsigned char>(*literal_))
        return syntax(c);
      ++literal_;
      take(c, *literal_ == '\0' ? State::AfterValue : State::Literal);
      break;
    }
  }
  // Added only once the whole piece is read, because reported offsets add i to it.
  consumed_ += n;
  return {};
}

} // namespace quor::json
