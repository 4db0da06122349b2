/*
 * Copies a format in one pass, splicing in arguments where placeholders stand.
 */
#include "service/actions/fill_template.hpp"

namespace quor::service {

std::string fillTemplate(std::string_view format, std::initializer_list<std::string_view> args) {
  std::string out;
  std::size_t argsLength = 0;
  for (auto a : args)
    argsLength += a.size();
  out.reserve(format.size() + argsLength);
  auto next = args.begin();
  std::size_t i = 0;
  while (i < format.size()) {
    // A percent sign before any other character, or at the very end, is plain text: "50%" comes
    // out unchanged.
    bool placeholder =
        format[i] == '%' && i + 1 < format.size() && (format[i + 1] == 's' || format[i + 1] == 'd');
    if (placeholder && next != args.end()) {
      out += *next++;
      i += 2;
      continue;
    }
    out.push_back(format[i++]);
  }
  return out;
}

} // namespace quor::service
