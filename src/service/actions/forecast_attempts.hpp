#pragma once
// The forecast's retries: the smart model first, then the smart tier's fallback twice,
// after growing pauses, for as long as the failures are transient.

#include "core/error.hpp"
#include "net/context.hpp"
#include "service/config.hpp"
#include "json/json.hpp"

#include <array>
#include <chrono>
#include <string>
#include <string_view>

namespace quor::service {

class Server;

struct ForecastAttempt {
  std::string model;
  std::chrono::milliseconds pause{0}; // before the call
};

// Fixed from one configuration: smartModel at once, the smart tier's fallback after
// 150 ms and again after 600 ms.
std::array<ForecastAttempt, 3> forecastAttemptPlan(const Config &c);

// Runs the plan with the forecast's prompts until a success or a failure that is not
// transient; gives the value or the last failure. Each call reads the configuration
// afresh. When `ctx` ends during a pause, no further call is made.
Result<json::Json> runForecastAttempts(const Server &server, const net::Context &ctx,
                                       std::string_view user);

} // namespace quor::service
