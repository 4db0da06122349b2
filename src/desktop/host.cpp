#include "desktop/host.hpp"

#include "core/executable_path.hpp"
#include "core/log.hpp"
#include "core/path.hpp"
#include "core/start_trace.hpp"
#include "desktop/dispatcher.hpp"
#include "desktop/paths.hpp"
#include "desktop/routes.hpp"
#include "desktop/settings/llm_settings.hpp"
#include "desktop/settings/tts_settings.hpp"
#include "net/probe.hpp"
#include "net/server.hpp"
#include "service/env.hpp"
#include "service/server.hpp"
#include "shell/quit_signals.hpp"
#include "updater/local_feed.hpp"
#include "updater/make_updater.hpp"
#include "workspace/store.hpp"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

namespace quor::desktop {

namespace {

constexpr int kHealthAttempts = 40;
constexpr auto kHealthPause = std::chrono::milliseconds(50);
constexpr auto kHeaderTimeout = std::chrono::milliseconds(15'000);
// How long a quit waits for requests in progress. Short enough for the system's time
// limit at log-off (about five seconds with the store's close); a save takes far less.
constexpr auto kQuitGrace = std::chrono::milliseconds(3'000);

// What start-up creates and the ready callback uses, kept for the whole run.
struct Host {
  shell::WindowShell *shell = nullptr; // made once the store and settings are open
  service::Config base;
  std::uint16_t port = kDefaultPort;
  std::filesystem::path dataDir; // created, owner-only, once at start-up
  std::unique_ptr<service::Server> server;
  std::unique_ptr<net::HttpServer> http;
  bool fatal = false;
  std::unique_ptr<workspace::Store> store; // absent when it failed to open
  std::unique_ptr<LLMSettingsState> llmSettings;
  std::unique_ptr<TTSSettingsState> ttsSettings;
  std::unique_ptr<updater::Updater> updater; // made with the shell, whose loop it uses
};

void showFatal(Host &host, const std::string &message) {
  host.fatal = true;
  host.shell->messageDialog(shell::appIdentity().name, message, {"退出"});
  host.shell->postQuit();
}

std::string localURL(std::uint16_t port, std::string_view path) {
  std::string url("http://127.0.0.1:");
  url.append(std::to_string(port));
  url.append(path);
  return url;
}

void onReady(Host &host) {
  markStart("shell ready");
  std::string webDir = resolveWebDir(*host.shell);
  service::Config effective = host.llmSettings->effective();
  host.server = service::newServer(webDir, effective);
  if (auto saved = host.ttsSettings->savedOverrides())
    host.server->updateTTS(*saved);

  DesktopParts parts;
  parts.server = host.server.get();
  parts.shell = host.shell;
  parts.store = host.store.get();
  parts.llmSettings = host.llmSettings.get();
  parts.ttsSettings = host.ttsSettings.get();
  parts.updater = host.updater.get();
  auto dispatcher = makeDispatcher(desktopRoutes(parts), host.server->handler(), host.port);

  net::ServerOptions options;
  options.headerTimeout = kHeaderTimeout;
  // Health answers from memory: it never waits for a thread, even under a flood.
  options.quick = [](const net::Request &req) {
    return (req.method == "GET" || req.method == "HEAD") && req.path == "/api/health";
  };
  auto http = net::HttpServer::listen("127.0.0.1", host.port, dispatcher, options);
  if (!http) {
    // When it is this program that holds the port, its window comes forward first.
    host.shell->showRunningInstance(localURL(host.port, "/"));
    showFatal(host, kPortTakenMessage);
    return;
  }
  host.http = std::move(*http);
  markStart("listener up");
  std::thread([server = host.http.get()] {
    // The event loop's threads and the request threads are started from this one.
    shell::keepQuitSignalsOffThisThread();
    if (auto r = server->serve(); !r)
      logLine("desktop http server", r.error().text());
  }).detach();

  for (int i = 0; i < kHealthAttempts; ++i) {
    if (net::probeHTTP("127.0.0.1", host.port, "/api/health"))
      break;
    std::this_thread::sleep_for(kHealthPause);
  }

  markStart("health answered");

  shell::WindowOptions window;
  window.title = shell::appIdentity().name;
  window.url = localURL(host.port, "/");
  // Whichever shell runs, a newcomer learns where the program is.
  std::string running = window.title + " " + kRunningAt + window.url + "\n";
  std::fputs(running.c_str(), stderr);
  window.width = 1440;
  window.height = 900;
  window.minWidth = 1080;
  window.minHeight = 680;
  window.profileDir = (host.dataDir / "webview").string();
  host.shell->openWindow(window);
  markStart("window opened");
}

// The event loop until the application quits, then the listener and the store closed.
int serveUntilQuit(Host *host, shell::WindowShell &shell) {
  shell.onReady([host] { onReady(*host); });
  if (auto r = shell.run(); !r) {
    logText(r.error().text());
    return 1;
  }
  // A save the editor sent before the quit is finished, not refused by a closed store; a
  // model call still running after the grace is cut off with the process.
  if (host->http && !host->http->finishRequests(kQuitGrace))
    logLine("desktop http server", "requests still running at quit are cut off");
  // Closed, not destroyed: a request still running then gets an error, not a dangling store.
  if (host->store)
    if (auto r = host->store->close(); !r)
      logLine("workspace store", r.error().text());
  // The next instance must find the port free.
  if (host->updater->relaunchRequested() && host->http)
    host->http->close();
  return host->fatal ? 1 : 0;
}

} // namespace

std::uint16_t listenPort() {
  std::string v = service::envString("QUOR_PORT");
  unsigned port = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), port);
  if (v.empty() || ec != std::errc() || p != v.data() + v.size() || port == 0 || port > 65535)
    return kDefaultPort;
  return static_cast<std::uint16_t>(port);
}

int runHost(const std::function<shell::WindowShell &()> &makeShell,
            const std::vector<std::string> &arguments) {
  // Heap-held on purpose: request threads may still run while the process ends, so the
  // objects they use are never destroyed.
  auto *host = new Host{};
  host->base = service::loadConfig();
  host->port = listenPort();
  host->dataDir = pathFromUtf8(dataDir());

  setLogFolder(host->dataDir.string());

  markStart("configuration loaded");
  // The workspace store and the settings states join start-up here.
  auto store = workspace::Store::open(host->dataDir / workspace::kDatabaseFileName);
  if (store)
    host->store = std::move(*store);
  else
    logLine("workspace store", store.error().text());

  host->llmSettings = newLLMSettingsState((host->dataDir / kLLMSettingsFile).string(), host->base);
  host->ttsSettings = newTTSSettingsState((host->dataDir / kTTSSettingsFile).string());

  markStart("store and settings open");
  shell::WindowShell &shell = makeShell();
  host->shell = &shell;
  auto exe = executablePath();
  if (!exe) {
    logLine("updater", "updater: " + exe.error().text());
    return 1;
  }
  host->updater = updater::makeUpdater(
      *exe, shell.appVersion(),
      [&shell](std::function<void()> task) { shell.post(std::move(task)); },
      [&shell] { shell.postQuit(); });
  if (std::string feed = service::envString("QUOR_UPDATE_FEED"); !feed.empty())
    host->updater->setSource(std::make_shared<updater::LocalFeed>(feed));

  int status = serveUntilQuit(host, shell);
  // Waits for an install in progress; after an update, starts the new executable once
  // this process has ended.
  if (auto r = host->updater->finishForExit(arguments); !r)
    logLine("updater", r.error().text());
  return status;
}

} // namespace quor::desktop
