/*
 * Decodes, validates, trims, clips and compares UTF-8 text that may contain bad bytes. Nearly all
 * of it rests on decodeRune, which reports a bad byte as U+FFFD with size 1, so loops move on by
 * at least one byte and can tell damage from a real U+FFFD, which takes three. The functions keep
 * no state. Trimming returns views into the caller's text, which must outlive them, while clipping
 * and case conversion return new strings.
 */
#include "text/utf8.hpp"

#include <utf8proc.h>

namespace quor::text {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isContinuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// Decodes the last character of s[0, end): `size` receives its byte length, with the
// same segmentation as decoding forward for the characters that trimming looks at.
char32_t decodeLastRune(std::string_view s, std::size_t end, std::size_t &size) {
  unsigned char last = static_cast<unsigned char>(s[end - 1]);
  if (last < 0x80) {
    size = 1;
    return last;
  }
  std::size_t limit = end >= 4 ? end - 4 : 0;
  std::size_t start = end - 1;
  while (start > limit && isContinuation(static_cast<unsigned char>(s[start])))
    --start;
  std::size_t n = 0;
  char32_t c = decodeRune(s, start, n);
  // The decoded character must finish exactly at `end`; otherwise the last byte is a stray one and
  // counts alone. In 61 80 the step back reaches 'a', which ends at 1 and not 2.
  if (start + n != end) {
    size = 1;
    return kReplacement;
  }
  size = n;
  return c;
}

bool allASCII(std::string_view s) {
  // The unsigned type matters: where char is signed, bytes from 0x80 up would be negative and pass
  // the test.
  for (unsigned char b : s)
    if (b >= 0x80)
      return false;
  return true;
}

// Re-encodes s[from, s.size()) with each bad byte as U+FFFD.
void appendValid(std::string &out, std::string_view s, std::size_t from, std::size_t to) {
  std::size_t i = from;
  while (i < to) {
    std::size_t n = 0;
    char32_t c = decodeRune(s, i, n);
    // Size 1 marks a bad byte; a properly encoded U+FFFD has size 3 and is copied like other
    // characters.
    if (c == kReplacement && n == 1)
      appendRune(out, kReplacement);
    else
      out.append(s.data() + i, n);
    i += n;
  }
}

char32_t lowerOf(char32_t c) {
  if (c < 0x80)
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
  return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c)));
}

char32_t upperOf(char32_t c) {
  if (c < 0x80)
    return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c;
  return static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(c)));
}

// Two characters are in one simple case-folding orbit when their lower or upper cases
// agree (covers K/k/U+212A, S/s/U+017F, Σ/σ/ς and the like).
bool foldEqual(char32_t a, char32_t b) {
  if (a == b)
    return true;
  if (a < 0x80 && b < 0x80)
    return lowerOf(a) == lowerOf(b);
  // Lower case alone settles 'K' and U+212A, both 'k'. 'S' and U+017F differ there ('s' and
  // U+017F) but share the upper case 'S'.
  char32_t la = lowerOf(a), lb = lowerOf(b);
  if (la == lb)
    return true;
  char32_t ua = upperOf(a), ub = upperOf(b);
  return ua == ub || lowerOf(ua) == lowerOf(ub);
}

} // namespace

// U+200B, the zero-width space, lies just past the range below and is not a space here. Neither is
// U+FFFD, so trimming stops at a bad byte.
bool isSpace(char32_t c) {
  switch (c) {
  case '\t':
  case '\n':
  case '\v':
  case '\f':
  case '\r':
  case ' ':
  case 0x85:
  case 0xA0:
  case 0x1680:
  case 0x2028:
  case 0x2029:
  case 0x202F:
  case 0x205F:
  case 0x3000:
    return true;
  default:
    return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trimLeftSpace(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t n = 0;
    char32_t c = decodeRune(s, i, n);
    if (!isSpace(c))
      break;
    i += n;
  }
  return s.substr(i);
}

std::string_view trimRightSpace(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    std::size_t n = 0;
    char32_t c = decodeLastRune(s, end, n);
    if (!isSpace(c))
      break;
    end -= n;
  }
  return s.substr(0, end);
}

std::string_view trimSpace(std::string_view s) {
  return trimRightSpace(trimLeftSpace(s));
}

// `size` is 0 only at or past the end. A bad or cut-off sequence gives size 1, whatever its first
// byte promised, so E2 80 at the end of the text is two bad bytes.
char32_t decodeRune(std::string_view s, std::size_t pos, std::size_t &size) {
  if (pos >= s.size()) {
    size = 0;
    return kReplacement;
  }
  const auto *p = reinterpret_cast<const unsigned char *>(s.data()) + pos;
  std::size_t avail = s.size() - pos;
  unsigned char b0 = p[0];
  size = 1;
  if (b0 < 0x80)
    return b0;
  // 80 to BF cannot start a character, C0 and C1 could only start overlong forms, and F5 and up
  // would exceed U+10FFFF.
  if (b0 < 0xC2 || b0 > 0xF4)
    return kReplacement;
  if (b0 < 0xE0) {
    if (avail < 2 || !isContinuation(p[1]))
      return kReplacement;
    size = 2;
    // C3 A9 gives 3 << 6 plus 0x29, which is U+00E9.
    return (char32_t(b0 & 0x1F) << 6) | (p[1] & 0x3F);
  }
  // The second byte's range depends on the first (no overlong forms, no surrogates,
  // nothing above U+10FFFF).
  unsigned char lo = 0x80, hi = 0xBF;
  // After E0 a second byte under A0 would encode less than U+0800, and after F0 one under 90 less
  // than U+10000. ED A0 would begin the surrogates, and F4 90 would be U+110000.
  if (b0 == 0xE0)
    lo = 0xA0;
  else if (b0 == 0xED)
    hi = 0x9F;
  else if (b0 == 0xF0)
    lo = 0x90;
  else if (b0 == 0xF4)
    hi = 0x8F;
  if (avail < 2 || p[1] < lo || p[1] > hi)
    return kReplacement;
  if (b0 < 0xF0) {
    if (avail < 3 || !isContinuation(p[2]))
      return kReplacement;
    size = 3;
    // E2 80 A6 gives 0x2000, 0 and 0x26, together U+2026.
    return (char32_t(b0 & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
  }
  if (avail < 4 || !isContinuation(p[2]) || !isContinuation(p[3]))
    return kReplacement;
  size = 4;
  return (char32_t(b0 & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) |
         (char32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
}

void appendRune(std::string &out, char32_t c) {
  // Surrogates and values above U+10FFFF have no valid UTF-8 form, so the output gets U+FFFD
  // instead.
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
    c = kReplacement;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    // U+00E9 becomes C3 A9: 0xE9 >> 6 is 3, and the low six bits are 0x29.
    char b[2] = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
    out.append(b, 2);
  } else if (c < 0x10000) {
    char b[3] = {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                 static_cast<char>(0x80 | (c & 0x3F))};
    out.append(b, 3);
  } else {
    char b[4] = {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
                 static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    out.append(b, 4);
  }
}

// Each bad byte counts as one character, in step with the loops in clip and clipTail.
std::size_t countRunes(std::string_view s) {
  std::size_t count = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
    } else {
      std::size_t n = 0;
      decodeRune(s, i, n);
      i += n;
    }
    ++count;
  }
  return count;
}

bool isValidUTF8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t n = 0;
    char32_t c = decodeRune(s, i, n);
    if (c == kReplacement && n == 1)
      return false;
    i += n;
  }
  return true;
}

std::string toValidUTF8(std::string_view s) {
  std::string out;
  // A starting size only: each bad byte grows to the three bytes of U+FFFD.
  out.reserve(s.size());
  appendValid(out, s, 0, s.size());
  return out;
}

// `n` counts characters after trimming, and the ellipsis comes on top: "abc" with 2 gives "ab…",
// with 3 it stays "abc".
std::string clip(std::string_view s, std::size_t n) {
  std::string_view t = trimSpace(s);
  std::size_t i = 0, count = 0;
  while (i < t.size() && count < n) {
    std::size_t size = 0;
    decodeRune(t, i, size);
    i += size;
    ++count;
  }
  // Reaching the end means nothing was cut, so the text is copied byte for byte, without an
  // ellipsis.
  if (i == t.size())
    return std::string(t);
  std::string out;
  out.reserve(i + 3);
  appendValid(out, t, 0, i);
  out += "\u2026";
  return out;
}

std::string clipTail(std::string_view s, std::size_t n) {
  std::string_view t = trimSpace(s);
  std::size_t total = countRunes(t);
  if (total <= n)
    return std::string(t);
  std::size_t i = 0;
  // The early return above keeps this subtraction from wrapping below zero. "hello" with 2 skips 3
  // characters and leaves "lo"; no mark shows the cut.
  for (std::size_t skip = total - n; skip > 0; --skip) {
    std::size_t size = 0;
    decodeRune(t, i, size);
    i += size;
  }
  std::string out;
  out.reserve(t.size() - i);
  appendValid(out, t, i, t.size());
  return out;
}

// Bytes outside A to Z stay as they are, so the length is unchanged and multi-byte characters pass
// through intact.
std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (auto &c : out)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string toLower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(lowerOf(b)));
      ++i;
      continue;
    }
    std::size_t n = 0;
    char32_t c = decodeRune(s, i, n);
    // Unlike toValidUTF8, this keeps a bad byte as it was. The length can still change: U+212A
    // takes three bytes and its lower case 'k' one.
    if (c == kReplacement && n == 1)
      out.push_back(static_cast<char>(b));
    else
      appendRune(out, lowerOf(c));
    i += n;
  }
  return out;
}

bool equalFold(std::string_view a, std::string_view b) {
  // Fast path for plain text. Unequal sizes do not prove a difference, since "k" and U+212A match
  // with one byte against three.
  if (a.size() == b.size() && allASCII(a) && allASCII(b)) {
    for (std::size_t k = 0; k < a.size(); ++k)
      if (lowerOf(static_cast<unsigned char>(a[k])) != lowerOf(static_cast<unsigned char>(b[k])))
        return false;
    return true;
  }
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    std::size_t na = 0, nb = 0;
    char32_t ca = decodeRune(a, i, na);
    char32_t cb = decodeRune(b, j, nb);
    if (!foldEqual(ca, cb))
      return false;
    i += na;
    j += nb;
  }
  // Both texts must be used up; "ab" against "abc" leaves the loop without a mismatch and fails
  // here.
  return i == a.size() && j == b.size();
}

// A text of slashes alone becomes empty, so "/" does not survive as a root path.
std::string_view trimTrailingSlashes(std::string_view s) {
  while (!s.empty() && s.back() == '/')
    s.remove_suffix(1);
  return s;
}

} // namespace quor::text
