#pragma once
// How a settings member sent by the editor is laid over a value, shared by the saved
// settings' merges and the service's overlays. A member left empty changes nothing;
// emptiness is tested before trimming, so a member of blanks empties the value.

#include "text/utf8.hpp"

#include <string>
#include <string_view>

namespace quor::service {

// Trimmed.
inline void overlayTrimmed(std::string &value, std::string_view incoming) {
  if (!incoming.empty())
    value = text::trimSpace(incoming);
}

// Trimmed, without trailing slashes.
inline void overlayURL(std::string &value, std::string_view incoming) {
  if (!incoming.empty())
    value = text::trimTrailingSlashes(text::trimSpace(incoming));
}

// Lower-cased, not trimmed.
inline void overlayLowerCase(std::string &value, std::string_view incoming) {
  if (!incoming.empty())
    value = text::toLower(incoming);
}

// The key of a saved merge: a new key wins over `clear`.
inline void mergeKey(std::string &key, std::string_view incoming, bool clear) {
  if (!incoming.empty())
    key = text::trimSpace(incoming);
  else if (clear)
    key.clear();
}

// The key of the service's overlay: `clear` wins over a new key.
inline void overlayKey(std::string &key, std::string_view incoming, bool clear) {
  if (clear)
    key.clear();
  else if (!incoming.empty())
    key = text::trimSpace(incoming);
}

} // namespace quor::service
