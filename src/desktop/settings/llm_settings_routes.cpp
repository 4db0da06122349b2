/*
 * Serves the model settings: reading, saving, testing and resetting them. A save goes from the
 * body through the key check and the state's own validation to the file, and then to the running
 * service; a reset forgets the overrides and hands the service the base configuration. A test
 * stores nothing and starts from the service's running configuration. Saves and resets share one
 * mutex, which reads and tests do not take.
 */
#include "desktop/settings/llm_settings_routes.hpp"

#include "desktop/routes.hpp"
#include "desktop/settings/key_destination.hpp"
#include "desktop/settings/settings_body.hpp"
#include "service/json_io.hpp"
#include "service/llm/connection.hpp"

#include <memory>

namespace quor::desktop {

namespace {

using service::Overrides;

void handleTest(LLMSettingsState &state, service::Server &server, net::Request &req,
                net::ResponseWriter &w) {
  Overrides in;
  if (!readSettingsBody(req, w, in))
    return;
  // Checked as a save would see it, over the saved overrides, so that an unworkable request costs
  // no call to the provider.
  if (auto v = validateOverrides(state.preview(in).merged); !v)
    return writeDesktopError(w, 400, v.error().text());
  const service::Config current = server.config();
  // The current address is the running service's here, while a save compares with the state's
  // effective settings.
  if (auto k = checkKeyDestination(current.baseURL, in.baseURL, in.apiKey,
                                   service::withOverrides(current, in).apiKey);
      !k)
    return writeDesktopError(w, 400, k.error().text());
  net::Context ctx = req.context.withTimeout(kSettingsTestLimit);
  auto start = std::chrono::steady_clock::now();
  // The overrides as received: the test starts from what the service runs with now.
  auto reply = service::llm::testConnection(server.config(), ctx, in);
  auto elapsed = std::chrono::steady_clock::now() - start;
  // 502 marks a failed connection test; a refused request gets 400.
  if (!reply)
    return writeDesktopError(w, 502, reply.error().text());
  json::Json j = json::Json::object();
  j["ok"] = true;
  j["reply"] = *reply;
  // The cast drops the fraction: 1999 microseconds are reported as 1.
  j["latencyMs"] = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  service::writeJSON(w, 200, j);
}

} // namespace

void addLLMSettingsRoutes(net::Router &router, LLMSettingsState &state, service::Server &server) {
  // A save or reset and its hand-over to the service go together, so that the service
  // always runs with the last one even when two overtake each other.
  auto applyMu = std::make_shared<std::mutex>();
  router.handle("GET /api/settings/llm", [&state](net::Request &, net::ResponseWriter &w) {
    auto snap = state.snapshot();
    service::writeJSON(w, 200,
                       toJSON(publicSettings(snap.cfg, snap.hasSaved ? kSourceFile : kSourceEnv)));
  });
  router.handle("POST /api/settings/llm",
                [&state, &server, applyMu](net::Request &req, net::ResponseWriter &w) {
                  Overrides in;
                  if (!readSettingsBody(req, w, in))
                    return;
                  // Taken after the body is read, so a slow client holds up no other save. From
                  // here until the answer is written, no save or reset through these routes can
                  // change the overrides the key check looked at.
                  std::lock_guard apply(*applyMu);
                  if (auto k = checkKeyDestination(state.effective().baseURL, in.baseURL, in.apiKey,
                                                   state.preview(in).cfg.apiKey);
                      !k)
                    return writeDesktopError(w, 400, k.error().text());
                  auto saved = state.save(in);
                  if (!saved)
                    return writeDesktopError(w, 400, saved.error().text());
                  // Reached only once the save has succeeded, so a failed one leaves the service
                  // on its former configuration.
                  server.updateConfig(saved->cfg);
                  // Where the key went: a keyring that refused it leaves it in the file.
                  json::Json j = toJSON(publicSettings(saved->cfg, kSourceFile));
                  j["keyStorage"] = saved->storage;
                  service::writeJSON(w, 200, j);
                });
  router.handle("POST /api/settings/llm/test",
                [&state, &server](net::Request &req, net::ResponseWriter &w) {
                  handleTest(state, server, req, w);
                });
  router.handle("POST /api/settings/llm/reset",
                [&state, &server, applyMu](net::Request &, net::ResponseWriter &w) {
                  std::lock_guard apply(*applyMu);
                  service::Config base = state.reset();
                  server.updateConfig(base);
                  service::writeJSON(w, 200, toJSON(publicSettings(base, kSourceEnv)));
                });
}

} // namespace quor::desktop
