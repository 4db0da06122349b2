#pragma once
// What the rhythm forecast tells the model.

#include "service/actions/forecast.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace quor::service {

inline constexpr std::size_t kForecastWindow = 16; // latest chapters shown to the model
inline constexpr std::int64_t kDefaultLowMax = 45;
inline constexpr std::int64_t kDefaultHighMin = 75;

extern const std::string_view kForecastSystemPrompt;
extern const std::string_view kForecastSchema; // compact JSON Schema text

// "章" for exactly "novel", "集" for every other mode.
std::string_view forecastUnitWord(std::string_view mode);
// One line per chapter of the latest kForecastWindow, each ending in a line feed.
std::string forecastChapterLines(const std::vector<ForecastChapter> &chapters);
// Defaults filled; the chapters to plan are numbered after all chapters sent.
std::string forecastUserPrompt(const ForecastRequest &r);

} // namespace quor::service
