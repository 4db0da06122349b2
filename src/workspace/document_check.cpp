#include "workspace/document_check.hpp"

namespace quor::workspace {

namespace {

Error refusal(const char *message) {
  return invalidError(message, 400);
}

// Length of the Unicode white space character at the start of `s`, 0 if there is none:
// \t \n \v \f \r, space, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000.
std::size_t leadingSpace(std::string_view s) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  if (s.empty())
    return 0;
  const unsigned char b0 = byte(0);
  if (b0 == ' ' || (b0 >= '\t' && b0 <= '\r'))
    return 1;
  if (b0 == 0xC2 && s.size() >= 2 && (byte(1) == 0x85 || byte(1) == 0xA0))
    return 2;
  if (s.size() < 3)
    return 0;
  const unsigned char b1 = byte(1), b2 = byte(2);
  if (b0 == 0xE1 && b1 == 0x9A && b2 == 0x80)
    return 3; // U+1680
  if (b0 == 0xE2 && b1 == 0x80 &&
      ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF))
    return 3; // U+2000..U+200A, U+2028, U+2029, U+202F
  if (b0 == 0xE2 && b1 == 0x81 && b2 == 0x9F)
    return 3; // U+205F
  if (b0 == 0xE3 && b1 == 0x80 && b2 == 0x80)
    return 3; // U+3000
  return 0;
}

bool startsAsObject(std::string_view content) {
  while (std::size_t n = leadingSpace(content))
    content.remove_prefix(n);
  return content.starts_with('{');
}

} // namespace

Result<> checkDocument(std::string_view content, DocumentUse use) {
  const bool save = use == DocumentUse::Save;
  if (content.empty())
    return fail(refusal(save ? "工作区内容为空" : "备份内容为空"));
  if (content.size() > kMaxDocumentBytes)
    return fail(refusal(save ? "工作区超过 16MB，已跳过保存" : "工作区超过 16MB，已跳过备份"));
  if (!startsAsObject(content))
    return fail(refusal("工作区不是 JSON 对象"));
  return {};
}

} // namespace quor::workspace
