#pragma once
// The genre a writing mode stands for, as the forecast and concept-collision prompts name it.

#include <string_view>

namespace quor::service {

// "short_drama" and "screenplay" (exact) have their own labels; every other mode, empty
// included, reads as a serial novel.
std::string_view genreLabel(std::string_view mode);

} // namespace quor::service
