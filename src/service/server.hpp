#pragma once
// The assistant service object: the held model and speech configurations, the web
// folder, and the route table of the service. Created once, shared by every request.

#include "net/router.hpp"
#include "service/config.hpp"
#include "service/tts/tts_config.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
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
  // Health is asked for often and changes only with the settings: its answer is kept,
  // made again once either configuration has been replaced since.
  std::atomic<std::uint64_t> settingsVersion_{0};
  mutable std::mutex healthMu_;
  mutable std::uint64_t healthVersion_ = 0;
  mutable std::string healthBody_; // empty until first made
  std::string webDir_;
  std::shared_ptr<net::Router> router_;
};

std::unique_ptr<Server> newServer(std::string webDir, Config cfg);

} // namespace quor::service
