#pragma once
// The voices of the user's speech account, read page by page from the speech service.
// A whole-list read fetches six pages at a time and is kept for ten minutes per base URL
// and key (voice_list_cache.hpp).

#include "core/error.hpp"
#include "net/context.hpp"
#include "service/tts/tts_config.hpp"
#include "service/tts/voice_list_cache.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quor::service {

inline constexpr int kVoicePageSize = 150;
inline constexpr int kVoicePagesPerBatch = 6;
inline constexpr int kVoiceOffsetLimit = 6000; // no batch starts at or past this offset
inline constexpr std::chrono::seconds kVoiceListTimeout{60};
inline constexpr std::size_t kVoicePageBodyLimit = 4 * 1024 * 1024;

struct VoicePage {
  std::vector<TTSVoice> voices;
  bool hasMore = false;
};

// What one page fetch of a batch reports back.
struct PageResult {
  int index = 0; // place in its batch, 0 to 5
  std::vector<TTSVoice> voices;
  bool hasMore = false;
  std::optional<Error> err;
};

// The name shown for a voice without one: the head of its id, at most 8 bytes, cut
// before a character that would not fit whole.
std::string voiceNameFromID(std::string_view id);

// Entries without an id are left out; a blank name becomes voiceNameFromID. Transport
// and decoding failures come back unchanged, a refusal as mossError.
Result<VoicePage> fetchVoicePage(const net::Context &ctx, int offset, int pageSize,
                                 const TTSConfig &c);
// Every voice in page order, duplicates kept; at most 42 pages under a 60 s deadline.
// Any failing page fails the whole read.
Result<std::vector<TTSVoice>> fetchAllVoices(const net::Context &ctx, const TTSConfig &c);
// The id of the account's first voice.
Result<std::string> firstVoice(const net::Context &ctx, const TTSConfig &c);

} // namespace quor::service
