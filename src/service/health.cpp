#include "service/json_io.hpp"
#include "service/server.hpp"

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
  writeJSON(w, 200, j);
}

} // namespace quor::service
