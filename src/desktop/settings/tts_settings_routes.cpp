/*
 * Answers the HTTP requests that show, change, test and reset the speech settings. A submitted
 * body is decoded, merged with the saved overrides by preview and put through the key destination
 * check before it is either saved or tried out. The test works on the merged preview and saves
 * nothing, whereas saving goes through the state, which updates the service too.
 */
#include "desktop/settings/tts_settings_routes.hpp"

#include "desktop/routes.hpp"
#include "desktop/settings/key_destination.hpp"
#include "desktop/settings/settings_body.hpp"
#include "service/json_io.hpp"
#include "service/tts/test_synthesis.hpp"

namespace quor::desktop {

namespace {

using service::TTSOverrides;

// The incoming overrides against what the speech calls use now; `merged` is what the
// request would make of the saved settings.
Result<void> keyDestination(service::Server &server, const TTSOverrides &in,
                            const TTSOverrides &merged) {
  const service::TTSConfig current = server.ttsConfigValue();
  // Sets the URL in use against the incoming one. The last argument is the key that would be in
  // force after the merge, whichever side it came from.
  return checkKeyDestination(current.baseURL, in.baseURL, in.apiKey,
                             service::withOverrides(current, merged).apiKey);
}

void handleTest(TTSSettingsState &state, service::Server &server, net::Request &req,
                net::ResponseWriter &w) {
  TTSOverrides in;
  if (!readSettingsBody(req, w, in))
    return;
  TTSOverrides merged = state.preview(in);
  if (auto k = keyDestination(server, in, merged); !k)
    return writeDesktopError(w, 400, k.error().text());
  // The test runs under the request's own context with the 60-second limit added.
  net::Context ctx = req.context.withTimeout(kSettingsTestLimit);
  auto result = service::testTTS(server, ctx, merged);
  // A failed synthesis gets 502, which keeps it apart from the 400 for a refused body or key
  // destination.
  if (!result)
    return writeDesktopError(w, 502, result.error().text());
  json::Json j = json::Json::object();
  j["ok"] = true;
  j["bytes"] = result->bytes;
  j["latencyMs"] = std::chrono::duration_cast<std::chrono::milliseconds>(result->elapsed).count();
  service::writeJSON(w, 200, j);
}

} // namespace

void addTTSSettingsRoutes(net::Router &router, TTSSettingsState &state, service::Server &server) {
  router.handle("GET /api/settings/tts", [&state, &server](net::Request &, net::ResponseWriter &w) {
    auto snap = state.snapshot(server);
    json::Json j = json::Json::object();
    j["public"] = service::toJSON(snap.view);
    // "file" says only that overrides are saved; the view itself comes from the service.
    j["source"] = snap.hasSaved ? kSourceFile : kSourceEnv;
    service::writeJSON(w, 200, j);
  });
  router.handle("POST /api/settings/tts",
                [&state, &server](net::Request &req, net::ResponseWriter &w) {
                  TTSOverrides in;
                  if (!readSettingsBody(req, w, in))
                    return;
                  // The check has to come before save, which already writes the file and updates
                  // the service.
                  if (auto k = keyDestination(server, in, state.preview(in)); !k)
                    return writeDesktopError(w, 400, k.error().text());
                  auto view = state.save(server, in);
                  if (!view)
                    return writeDesktopError(w, 400, view.error().text());
                  service::writeJSON(w, 200, service::toJSON(*view));
                });
  router.handle("POST /api/settings/tts/test",
                [&state, &server](net::Request &req, net::ResponseWriter &w) {
                  handleTest(state, server, req, w);
                });
  router.handle("POST /api/settings/tts/reset",
                [&state, &server](net::Request &, net::ResponseWriter &w) {
                  service::writeJSON(w, 200, service::toJSON(state.reset(server)));
                });
}

} // namespace quor::desktop
