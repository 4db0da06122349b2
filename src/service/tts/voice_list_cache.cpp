#include "service/tts/voice_list_cache.hpp"

namespace quor::service {

std::optional<std::vector<ttsVoice>> voiceListCache::get(const std::string &key,
                                                         net::Clock::time_point now) {
  std::lock_guard lock(mu_);
  if (key_ != key || now >= expires_ || voices_.empty())
    return std::nullopt;
  return voices_;
}

void voiceListCache::set(std::string key, std::vector<ttsVoice> voices,
                         net::Clock::time_point now) {
  std::lock_guard lock(mu_);
  key_ = std::move(key);
  voices_ = std::move(voices);
  expires_ = now + kVoiceListLifetime;
}

void voiceListCache::clear() {
  std::lock_guard lock(mu_);
  key_.clear();
  voices_.clear();
  expires_ = {};
}

voiceListCache &voiceLists() {
  static voiceListCache *cache = new voiceListCache; // outlives requests still running at exit
  return *cache;
}

} // namespace quor::service
