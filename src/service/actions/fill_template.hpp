#pragma once
// Prompt templates with printf-style placeholders, filled without printf.

#include <initializer_list>
#include <string>
#include <string_view>

namespace quor::service {

// Replaces each "%s" or "%d" of `format`, in order, with the next of `args` (numbers are
// passed already written out). Only the format is scanned, so an argument holding "%s"
// stays as it is; placeholders beyond the arguments are kept.
std::string fillTemplate(std::string_view format, std::initializer_list<std::string_view> args);

} // namespace quor::service
