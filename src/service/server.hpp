#pragma once
// The assistant service object: the held model and speech configurations, the web
// folder, and the route table of the service. Created once, shared by every request.

#include "net/router.hpp"
#include "service/config.hpp"
#include "service/tts/tts_config.hpp"

#include <memory>
#include <shared_mutex>
#include <string>

namespace quor::service {

class Server {
public:
  // An empty (after trimming) web folder becomes the trimmed QUOR_WEB_DIR, else "dist".
  Server(std::string webDir, Config cfg);

  Config config() const;
  void updateConfig(Config cfg);

  TTSConfig ttsConfigValue() const;
  PublicTTS publicTTSView() const;
  PublicTTS updateTTS(const TTSOverrides &o);
  PublicTTS resetTTS();

  const std::string &webDir() const { return webDir_; }

  // The route table wrapped by the CORS rules. The Server must outlive the handler.
  net::Handler handler();

  void serveStatic(net::Request &req, net::ResponseWriter &w) const;
  void handleHealth(net::Request &req, net::ResponseWriter &w) const;

private:
  mutable std::shared_mutex cfgMu_;
  Config cfg_;
  mutable std::shared_mutex ttsMu_;
  TTSConfig tts_;
  std::string webDir_;
  std::shared_ptr<net::Router> router_;
};

std::unique_ptr<Server> newServer(std::string webDir, Config cfg);

} // namespace quor::service
