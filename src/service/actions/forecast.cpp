/*
 * Binds the forecast request from JSON and answers it. The handler reads the body, insists on at
 * least one chapter, builds the user prompt and hands it to the attempt plan, whose JSON value
 * goes back unchanged. Each failure writes an API error and returns at once, so a request gets a
 * single response.
 */
#include "service/actions/forecast.hpp"

#include "service/actions/forecast_attempts.hpp"
#include "service/actions/forecast_prompts.hpp"
#include "service/json_io.hpp"
#include "service/llm/errors.hpp"
#include "service/server.hpp"

namespace quor::service {

namespace {
constexpr std::string_view kNoChapters = "当前作品暂无已写章节，无法推演后续张力走势。";
}

Result<void> bindJSON(const json::Json &v, ForecastThresholds &t) {
  return json::Members(v).field("lowMax", t.lowMax).field("highMin", t.highMin).done();
}

Result<void> bindJSON(const json::Json &v, ForecastChapter &c) {
  return json::Members(v)
      .field("index", c.index)
      .text("shortLabel", c.shortLabel)
      .text("title", c.title)
      .field("tensionScore", c.tensionScore)
      .text("tensionBand", c.tensionBand)
      .field("wordCount", c.wordCount)
      .field("emotionTags", c.emotionTags)
      .text("beatSummary", c.beatSummary)
      .field("presentCharacters", c.presentCharacters)
      .done();
}

Result<void> bindJSON(const json::Json &v, ForecastRequest &r) {
  return json::Members(v)
      .text("projectTitle", r.projectTitle)
      .text("mode", r.mode)
      .text("authorIntent", r.authorIntent)
      .text("currentFocus", r.currentFocus)
      .field("arcCompass", r.arcCompass)
      .text("strategyLabel", r.strategyLabel)
      .text("strategyDirective", r.strategyDirective)
      .field("thresholds", r.thresholds)
      .field("existingChapters", r.existingChapters)
      .field("castNames", r.castNames)
      .field("openForeshadowings", r.openForeshadowings)
      .done();
}

void handleRhythmForecast(const Server &server, net::Request &req, net::ResponseWriter &w) {
  ForecastRequest body;
  if (auto r = readJSON(req, body); !r)
    return handleAPIError(w, r.error());
  // Refused before the prompt is built, so an empty list costs no model call.
  if (body.existingChapters.empty())
    return handleAPIError(w, apiError(400, std::string(kNoChapters)));

  // The prompt is built once, outside the retries, so each attempt sends the same text.
  auto value = runForecastAttempts(server, req.context, forecastUserPrompt(body));
  // By now the retries are used up or pointless, so the error is only worded for the editor.
  if (!value)
    return handleAPIError(w, llm::formatLLMError(value.error(), server.config()));
  writeJSON(w, 200, *value);
}

} // namespace quor::service
