/*
 * Makes a book's texts fit for XML. cleanText walks the bytes once, puts each decoded character to
 * isUnwritable and builds a new string, which cleanBook stores over the old one while summing the
 * drops. Escaping replaces markup characters but removes nothing, so texts must go through
 * cleanBook first.
 */
#include "export/clean_text.hpp"

#include "text/utf8.hpp"

namespace quor::exporting {

bool isUnwritable(char32_t c) {
  if (c < 0x20)
    return c != '\t' && c != '\n' && c != '\r';
  if (c >= 0x7f && c <= 0x9f)
    return true;
  if (c >= 0xfdd0 && c <= 0xfdef)
    return true;
  // Catches the last two code points of each plane: 0x1ffff & 0xfffe is 0xfffe, just as for 0xfffe
  // itself.
  return (c & 0xfffe) == 0xfffe;
}

CleanText cleanText(std::string_view s) {
  CleanText out;
  out.text.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) { // the common case, without decoding
      ++i;
      if (b == '\r') {
        out.text += '\n';
        if (i < s.size() && s[i] == '\n')
          ++i;
      } else if (isUnwritable(b)) {
        ++out.dropped;
      } else {
        out.text += static_cast<char>(b);
      }
      continue;
    }
    std::size_t size = 0;
    char32_t c = text::decodeRune(s, i, size);
    // A genuine U+FFFD is three bytes long, so size 1 marks a byte that failed to decode.
    if (isUnwritable(c))
      ++out.dropped;
    else if (c == 0xfffd && size == 1)
      text::appendRune(out.text, c);
    else
      out.text.append(s.substr(i, size));
    i += size;
  }
  return out;
}

std::size_t cleanBook(Book &book) {
  std::size_t dropped = 0;
  auto clean = [&dropped](std::string &s) {
    auto c = cleanText(s);
    dropped += c.dropped;
    s = std::move(c.text);
  };
  clean(book.title);
  clean(book.author);
  for (auto &chapter : book.chapters) {
    clean(chapter.title);
    clean(chapter.text);
  }
  return dropped;
}

void appendEscaped(std::string &out, std::string_view s) {
  // Start of the run not yet copied: "a<b" appends "a", then "&lt;", and the tail "b" after the
  // loop.
  std::size_t from = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char *entity = nullptr;
    switch (s[i]) {
    case '&':
      entity = "&amp;";
      break;
    case '<':
      entity = "&lt;";
      break;
    case '>':
      entity = "&gt;";
      break;
    case '"':
      entity = "&quot;";
      break;
    default:
      continue;
    }
    out.append(s.substr(from, i - from));
    out += entity;
    from = i + 1;
  }
  out.append(s.substr(from));
}

std::string escaped(std::string_view s) {
  std::string out;
  appendEscaped(out, s);
  return out;
}

} // namespace quor::exporting
