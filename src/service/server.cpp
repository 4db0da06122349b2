/*
 * Holds the two configurations that can be replaced at run time, each behind its own shared mutex,
 * so reading one never waits for a change to the other. Readers get copies and hold no lock
 * afterwards. Each writer raises settingsVersion_ before releasing its lock, and requests arrive
 * through the handler, whose route table is built on first use.
 */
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

Server::Server(std::string webDir, Config c)
    : cfg_(std::move(c)), tts_(loadTTSConfig()), webDir_(resolveWebDir(std::move(webDir))) {}

std::unique_ptr<Server> newServer(std::string webDir, Config cfg) {
  return std::make_unique<Server>(std::move(webDir), std::move(cfg));
}

Config Server::config() const {
  std::shared_lock lock(cfgMu_);
  return cfg_;
}

void Server::updateConfig(Config c) {
  std::unique_lock lock(cfgMu_);
  cfg_ = std::move(c);
  ++settingsVersion_;
}

TTSConfig Server::ttsConfigValue() const {
  std::shared_lock lock(ttsMu_);
  return tts_;
}

PublicTTS Server::publicTTSView() const {
  return publicTTS(ttsConfigValue());
}

PublicTTS Server::updateTTS(const TTSOverrides &o) {
  std::unique_lock lock(ttsMu_);
  // Overrides are laid over the current values, so successive updates add up until resetTTS reads
  // the environment again.
  tts_ = withOverrides(tts_, o);
  ++settingsVersion_;
  return publicTTS(tts_);
}

PublicTTS Server::resetTTS() {
  std::unique_lock lock(ttsMu_);
  tts_ = loadTTSConfig();
  ++settingsVersion_;
  return publicTTS(tts_);
}

net::Handler Server::handler() {
  if (!router_) {
    router_ = std::make_shared<net::Router>();
    registerServiceRoutes(*router_, *this);
  }
  // The lambda shares ownership of the table, so every handler made here serves the same routes.
  return withCORS(
      [router = router_](net::Request &req, net::ResponseWriter &w) { router->serve(req, w); });
}

} // namespace quor::service
