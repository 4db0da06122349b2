#pragma once
// The model settings the settings save-loop helper writes, so that the crash test can
// tell exactly which save a settings file came from and whether it arrived whole.

#include "desktop/settings/llm_settings.hpp"
#include "desktop/settings/settings_file.hpp"
#include "service/overrides.hpp"

#include <string>

namespace quor::test {

// Distinct for every (round, seq); the model id is long enough (tens of KiB) that a kill
// often lands in the middle of writing the file.
inline service::Overrides settingsLoopRecord(int round, int seq) {
  service::Overrides o;
  o.provider = "openai-compatible";
  o.baseURL = "http://127.0.0.1:9/r" + std::to_string(round);
  o.apiKey = "key-" + std::to_string(round) + "-" + std::to_string(seq);
  o.fastModel = "model-" + std::to_string(seq) + "-" +
                std::string(16 * 1024 + static_cast<std::size_t>(seq % 7) * 4096, 'm');
  o.smartModel = "smart";
  return o;
}

// The file's bytes after a save of that record with the key kept in the file.
inline std::string settingsLoopFile(int round, int seq) {
  return desktop::encodeIndented(service::toJSON(settingsLoopRecord(round, seq)));
}

} // namespace quor::test
