#include "service/json_io.hpp"
#include "service/server.hpp"

namespace quor::service {

namespace {
json::Json tierJSON(const tierModels &t) {
  json::Json j = json::Json::object();
  j["model"] = t.Model;
  j["fallback"] = t.Fallback;
  return j;
}
} // namespace

void Server::handleHealth(net::Request &, net::ResponseWriter &w) const {
  config c = Config();
  json::Json models = json::Json::object();
  models["fast"] = tierJSON(fastTier(c));
  models["smart"] = tierJSON(smartTier(c));
  json::Json j = json::Json::object();
  j["configured"] = c.Configured;
  j["keyEnv"] = c.KeyEnv;
  j["models"] = std::move(models);
  j["ok"] = true;
  j["provider"] = c.Provider;
  j["tts"] = planJSON(publicTTSView());
  writeJSON(w, 200, j);
}

} // namespace quor::service
