/*
 * Maps a writing mode to a string literal, so the returned view stays valid.
 */
#include "service/actions/genre_label.hpp"

namespace quor::service {

std::string_view genreLabel(std::string_view mode) {
  if (mode == "short_drama")
    return "90秒竖屏短剧";
  if (mode == "screenplay")
    return "电影/剧集剧本";
  return "长篇连载小说";
}

} // namespace quor::service
