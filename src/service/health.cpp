#include "service/json_io.hpp"
#include "service/server.hpp"
#include "json/writer.hpp"

namespace quor::service {

namespace {
json::Json tierJSON(const TierModels &t) {
  json::Json j = json::Json::object();
  j["model"] = t.model;
  j["fallback"] = t.fallback;
  return j;
}
} // namespace

void Server::handleHealth(net::Request &, net::ResponseWriter &w) const {
  // The version is read before the settings, so a kept answer is never older than the
  // version it is kept for.
  const std::uint64_t version = settingsVersion_.load();
  std::string body;
  {
    std::lock_guard lock(healthMu_);
    if (!healthBody_.empty() && healthVersion_ == version)
      body = healthBody_;
  }
  if (body.empty()) {
    Config c = config();
    json::Json models = json::Json::object();
    models["fast"] = tierJSON(fastTier(c));
    models["smart"] = tierJSON(smartTier(c));
    json::Json j = json::Json::object();
    j["configured"] = c.configured;
    j["keyEnv"] = c.keyEnv;
    j["models"] = std::move(models);
    j["ok"] = true;
    j["provider"] = c.provider;
    j["tts"] = planJSON(publicTTSView());
    body = json::encodeLine(j);
    std::lock_guard lock(healthMu_);
    healthBody_ = body;
    healthVersion_ = version;
  }
  w.headers().set("Content-Type", "application/json; charset=utf-8");
  (void)w.send(200, body);
}

} // namespace quor::service
