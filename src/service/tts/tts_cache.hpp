#pragma once
// The process-wide audio cache: the last results of synthesis, least recently used
// evicted first. It counts entries, not bytes. Its mutex is held only inside get and set.

#include <cstddef>
#include <initializer_list>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quor::service {

struct CachedAudio {
  std::shared_ptr<const std::string> audio; // shared: a hit copies no audio bytes
  std::string contentType;                  // always begins "audio/"
};

class TTSCache {
public:
  explicit TTSCache(std::size_t capacity) : capacity_(capacity) {}

  // A hit becomes the most recently used entry.
  std::optional<CachedAudio> get(const std::string &key);
  // A present key keeps its place in the recency order and gets the new entry.
  void set(const std::string &key, CachedAudio entry);
  void clear();
  std::size_t size() const;

private:
  struct Slot {
    CachedAudio entry;
    std::list<std::string>::iterator place;
  };
  mutable std::mutex mu_;
  std::list<std::string> recency_; // least recently used first
  std::unordered_map<std::string, Slot> entries_;
  std::size_t capacity_;
};

inline constexpr std::size_t kAudioCacheEntries = 32;

std::unique_ptr<TTSCache> newTTSCache();
// The one cache of the process, created empty at start-up.
TTSCache &audioCache();

// Joins cache key parts so that no two different lists give the same key, whatever
// bytes ("|" included) the parts hold.
std::string joinKey(std::initializer_list<std::string_view> parts);

} // namespace quor::service
