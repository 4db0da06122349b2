/*
 * Holds one voice list with its key and expiry time, the three replaced together under one mutex
 * so that no reader sees the key of one account with the voices of another.
 */
#include "service/tts/voice_list_cache.hpp"

namespace quor::service {

std::optional<std::vector<TTSVoice>> VoiceListCache::get(const std::string &key,
                                                         net::Clock::time_point now) {
  std::lock_guard lock(mu_);
  // The end is exclusive: at `expires_` itself the list is already stale.
  if (key_ != key || now >= expires_ || voices_.empty())
    return std::nullopt;
  return voices_;
}

void VoiceListCache::set(std::string key, std::vector<TTSVoice> voices,
                         net::Clock::time_point now) {
  std::lock_guard lock(mu_);
  key_ = std::move(key);
  voices_ = std::move(voices);
  expires_ = now + kVoiceListLifetime;
}

void VoiceListCache::clear() {
  std::lock_guard lock(mu_);
  key_.clear();
  voices_.clear();
  expires_ = {};
}

VoiceListCache &voiceLists() {
  static VoiceListCache *cache = new VoiceListCache; // outlives requests still running at exit
  return *cache;
}

} // namespace quor::service
