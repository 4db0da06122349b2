/*
 * Walks a fixed list of attempts, each a pause followed by one model call, and leaves the loop on
 * success, on a lasting failure or when the caller is gone.
 */
#include "service/actions/forecast_attempts.hpp"

#include "service/actions/forecast_prompts.hpp"
#include "service/llm/errors.hpp"
#include "service/llm/structured.hpp"
#include "service/server.hpp"

namespace quor::service {

using namespace std::chrono_literals;

std::array<ForecastAttempt, 3> forecastAttemptPlan(const Config &c) {
  TierModels smart = smartTier(c);
  // The pauses add up to at most 750 ms on top of the three calls.
  return {{{smart.model, 0ms}, {smart.fallback, 150ms}, {smart.fallback, 600ms}}};
}

Result<json::Json> runForecastAttempts(const Server &server, const net::Context &ctx,
                                       std::string_view user) {
  Error last = internalError("no attempt made");
  // The plan is built once, so the model names stay the same through the retries even if the
  // configuration changes meanwhile.
  for (const auto &attempt : forecastAttemptPlan(server.config())) {
    // An editor that has left would only cancel the next call; spare the provider it.
    if (attempt.pause > 0ms && !ctx.sleepFor(attempt.pause))
      return fail(ctx.err().value_or(net::canceledError()));
    auto value = llm::generateJSON(server.config(), ctx, attempt.model, user, kForecastSystemPrompt,
                                   kForecastSchema);
    if (value)
      return value;
    last = value.error();
    if (!llm::isTransient(last))
      break;
  }
  return fail(last);
}

} // namespace quor::service
