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
  Server(std::string webDir, config cfg);

  config Config() const;
  void UpdateConfig(config cfg);

  ttsConfig ttsConfigValue() const;
  PublicTTS publicTTSView() const;
  PublicTTS UpdateTTS(const TTSOverrides &o);
  PublicTTS ResetTTS();

  const std::string &webDir() const { return webDir_; }

  // The route table wrapped by the CORS rules. The Server must outlive the handler.
  net::Handler Handler();

  void serveStatic(net::Request &req, net::ResponseWriter &w) const;
  void handleHealth(net::Request &req, net::ResponseWriter &w) const;

private:
  mutable std::shared_mutex cfgMu;
  config cfg;
  mutable std::shared_mutex ttsMu;
  ttsConfig tts;
  std::string webDir_;
  std::shared_ptr<net::Router> router_;
};

std::unique_ptr<Server> New(std::string webDir, config cfg);

} // namespace quor::service
