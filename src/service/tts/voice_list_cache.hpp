#pragma once
// The merged voice list of one account (base URL and key), kept for ten minutes. One list
// at a time for the whole process; its mutex is held only to read or replace it.

#include "net/context.hpp"

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quor::service {

struct TTSVoice {
  std::string id;
  std::string name;
};

inline constexpr std::chrono::minutes kVoiceListLifetime{10};

class VoiceListCache {
public:
  // A copy of the list stored under `key`, unless it expired by `now` or is empty.
  std::optional<std::vector<TTSVoice>> get(const std::string &key,
                                           net::Clock::time_point now = net::Clock::now());
  // Replaces whatever was stored; the list expires kVoiceListLifetime after `now`.
  void set(std::string key, std::vector<TTSVoice> voices,
           net::Clock::time_point now = net::Clock::now());
  void clear();

private:
  std::mutex mu_;
  std::string key_;
  std::vector<TTSVoice> voices_;
  net::Clock::time_point expires_{};
};

// The one voice list cache of the process.
VoiceListCache &voiceLists();

} // namespace quor::service
