// clip, clipTail and the trims: the first input byte is the length asked for, the rest
// the text. Clipped texts are never longer than asked (clip's marker "…" aside) and
// keep what they say they keep; a text that was cut is valid UTF-8, one short enough is
// the trimmed text unchanged, bad bytes and all. Trims give a piece of the text that is
// trimmed already and cuts no valid character.

#include "fuzz/support/fuzz_support.hpp"
#include "text/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  using namespace quor;
  fuzz::Input in(data, size);
  std::size_t n = in.byte();
  std::string_view s = in.rest();
  const bool valid = text::isValidUTF8(s);

  for (auto trim : {text::trimSpace, text::trimLeftSpace, text::trimRightSpace}) {
    std::string_view t = trim(s);
    fuzz::check(t.empty() || (t.data() >= s.data() && t.data() + t.size() <= s.data() + s.size()),
                "a trim gives a piece of its text");
    fuzz::check(trim(t) == t, "trimming twice changes nothing");
    fuzz::check(!valid || text::isValidUTF8(t), "a trim cuts no character");
  }
  std::string_view trimmed = text::trimSpace(s);

  std::string head = text::clip(s, n);
  std::string_view kept = head;
  if (text::countRunes(trimmed) <= n) {
    fuzz::check(head == trimmed, "clip keeps a short text whole");
  } else {
    fuzz::check(text::isValidUTF8(head), "a cut text is valid UTF-8", head);
    fuzz::check(head.ends_with("\u2026") && text::countRunes(head) == n + 1,
                "clip cuts after n characters and marks the cut", head);
    kept.remove_suffix(std::string_view("\u2026").size());
  }
  if (valid)
    fuzz::check(trimmed.starts_with(kept), "clip keeps the start");

  std::string tail = text::clipTail(s, n);
  if (text::countRunes(trimmed) <= n)
    fuzz::check(tail == trimmed, "clipTail keeps a short text whole");
  else
    fuzz::check(text::isValidUTF8(tail) && text::countRunes(tail) == n,
                "clipTail keeps the last n characters, valid UTF-8", tail);
  if (valid)
    fuzz::check(trimmed.ends_with(tail), "clipTail keeps the end");
  return 0;
}
