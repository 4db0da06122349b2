/*
 * Keeps recent audio in a list of keys ordered by use and a map from key to entry and list
 * position. Both change together under one mutex, so each key stands once in each.
 */
#include "service/tts/tts_cache.hpp"

namespace quor::service {

std::optional<CachedAudio> TTSCache::get(const std::string &key) {
  std::lock_guard lock(mu_);
  auto it = entries_.find(key);
  if (it == entries_.end())
    return std::nullopt;
  // Splicing moves the node without invalidating the iterator stored in the slot.
  recency_.splice(recency_.end(), recency_, it->second.place);
  return it->second.entry;
}

void TTSCache::set(const std::string &key, CachedAudio entry) {
  std::lock_guard lock(mu_);
  auto it = entries_.find(key);
  if (it != entries_.end()) {
    it->second.entry = std::move(entry);
    return;
  }
  recency_.push_back(key);
  entries_.emplace(key, Slot{std::move(entry), std::prev(recency_.end())});
  // With a capacity of 32, the 33rd key evicts the front one. The map entry goes first because its
  // key is read from the list.
  while (recency_.size() > capacity_) {
    entries_.erase(recency_.front());
    recency_.pop_front();
  }
}

void TTSCache::clear() {
  std::lock_guard lock(mu_);
  entries_.clear();
  recency_.clear();
}

std::size_t TTSCache::size() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

std::unique_ptr<TTSCache> newTTSCache() {
  return std::make_unique<TTSCache>(kAudioCacheEntries);
}

TTSCache &audioCache() {
  static TTSCache *cache = newTTSCache().release(); // outlives requests still running at exit
  return *cache;
}

// For example, {"a|b", "c"} gives "3|a|b|1|c|".
std::string joinKey(std::initializer_list<std::string_view> parts) {
  // Each part is preceded by its byte length, so a "|" inside a part cannot shift the
  // border between two parts.
  std::string key;
  // The 12 extra bytes cover two bars and a length of up to ten digits.
  std::size_t total = 0;
  for (auto p : parts)
    total += p.size() + 12;
  key.reserve(total);
  for (auto p : parts) {
    key += std::to_string(p.size());
    key += '|';
    key += p;
    key += '|';
  }
  return key;
}

} // namespace quor::service
