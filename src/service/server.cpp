#include "service/server.hpp"

#include "service/cors.hpp"
#include "service/env.hpp"
#include "service/routes.hpp"
#include "text/utf8.hpp"

#include <mutex>

namespace quor::service {

namespace {
std::string resolveWebDir(std::string webDir) {
  if (!text::trimSpace(webDir).empty())
    return webDir;
  return envString("QUOR_WEB_DIR", "dist");
}
} // namespace

Server::Server(std::string webDir, config c)
    : cfg(std::move(c)), tts(loadTTSConfig()), webDir_(resolveWebDir(std::move(webDir))) {}

std::unique_ptr<Server> New(std::string webDir, config cfg) {
  return std::make_unique<Server>(std::move(webDir), std::move(cfg));
}

config Server::Config() const {
  std::shared_lock lock(cfgMu);
  return cfg;
}

void Server::UpdateConfig(config c) {
  std::unique_lock lock(cfgMu);
  cfg = std::move(c);
}

ttsConfig Server::ttsConfigValue() const {
  std::shared_lock lock(ttsMu);
  return tts;
}

PublicTTS Server::publicTTSView() const {
  return publicTTS(ttsConfigValue());
}

PublicTTS Server::UpdateTTS(const TTSOverrides &o) {
  std::unique_lock lock(ttsMu);
  tts = Override(tts, o);
  return publicTTS(tts);
}

PublicTTS Server::ResetTTS() {
  std::unique_lock lock(ttsMu);
  tts = loadTTSConfig();
  return publicTTS(tts);
}

net::Handler Server::Handler() {
  if (!router_) {
    router_ = std::make_shared<net::Router>();
    registerServiceRoutes(*router_, *this);
  }
  return withCORS(
      [router = router_](net::Request &req, net::ResponseWriter &w) { router->serve(req, w); });
}

} // namespace quor::service
