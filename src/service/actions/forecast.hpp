#pragma once
// The rhythm forecast: from the measured tension of the chapters written so far, the
// model plans the next three chapters (or episodes). The one writing aid that retries the
// model, on the smart tier's fallback, while the failures are transient.

#include "core/error.hpp"
#include "net/request.hpp"
#include "net/response.hpp"
#include "service/actions/story_context.hpp"
#include "json/json.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace quor::service {

class Server;

// The editor's tension bands; 0 means "not set".
struct ForecastThresholds {
  std::int64_t lowMax = 0;  // highest score of the low band
  std::int64_t highMin = 0; // lowest score of the high band
};

struct ForecastChapter {
  std::int64_t index = 0; // the editor's own, not shown to the model
  std::string shortLabel{};
  std::string title{};
  std::int64_t tensionScore = 0; // 0 to 100
  std::string tensionBand{};
  std::int64_t wordCount = 0;
  std::vector<std::string> emotionTags{};
  std::string beatSummary{};
  std::vector<std::string> presentCharacters{};
};

struct ForecastRequest {
  std::string projectTitle{};
  std::string mode{};
  std::string authorIntent{};
  std::string currentFocus{};
  service::ArcCompass arcCompass{};
  std::string strategyLabel{};
  std::string strategyDirective{};
  ForecastThresholds thresholds{};
  std::vector<ForecastChapter> existingChapters{}; // in story order
  std::vector<std::string> castNames{};
  std::vector<std::string> openForeshadowings{};
};

Result<void> bindJSON(const json::Json &v, ForecastThresholds &t);
Result<void> bindJSON(const json::Json &v, ForecastChapter &c);
Result<void> bindJSON(const json::Json &v, ForecastRequest &r);

// "POST /api/quorvel/rhythm-forecast": 400 without chapters, else the attempt plan.
void handleRhythmForecast(const Server &server, net::Request &req, net::ResponseWriter &w);

} // namespace quor::service
