/*
 * Reads a settlement request, turns away chapters that are too short and sends the rest to the
 * fast model in a single structured call. Neither the handler nor the binding compares the reply
 * with the entities sent. Each failure ends the handler with an API error.
 */
#include "service/actions/settle.hpp"

#include "service/actions/settle_prompts.hpp"
#include "service/json_io.hpp"
#include "service/llm/errors.hpp"
#include "service/llm/structured.hpp"
#include "service/server.hpp"
#include "text/utf8.hpp"

namespace quor::service {

namespace {
constexpr std::string_view kChapterTooShort =
    "本章正文内容过短，请先写下至少 10 字后再运行结算员提取。";
}

Result<void> bindJSON(const json::Json &v, SnapshotField &f) {
  return json::Members(v)
      .text("key", f.key)
      .text("label", f.label)
      .text("val", f.val)
      .flag("locked", f.locked)
      .done();
}

Result<void> bindJSON(const json::Json &v, SettleEntity &e) {
  return json::Members(v)
      .text("name", e.name)
      .field("aliases", e.aliases)
      .text("entityType", e.entityType)
      .text("foreshadowStatus", e.foreshadowStatus)
      .field("currentSnapshot", e.currentSnapshot)
      .done();
}

Result<void> bindJSON(const json::Json &v, SettleRequest &r) {
  return json::Members(v)
      .text("projectTitle", r.projectTitle)
      .text("mode", r.mode)
      .text("nodeTitle", r.nodeTitle)
      .text("nodeContent", r.nodeContent)
      .field("existingEntities", r.existingEntities)
      .done();
}

void handleSettle(const Server &server, net::Request &req, net::ResponseWriter &w) {
  SettleRequest body;
  if (auto r = readJSON(req, body); !r)
    return handleAPIError(w, r.error());
  // Counts characters rather than bytes, after trimming: nine Chinese characters are refused
  // although they take 27 bytes in UTF-8, and ten pass.
  if (text::countRunes(text::trimSpace(body.nodeContent)) < kSettleMinChars)
    return handleAPIError(w, apiError(400, std::string(kChapterTooShort)));

  // One copy serves both as the call's settings and as the source of the model name, so the two
  // agree even if the configuration changes in between.
  Config cfg = server.config();
  auto value = llm::generateJSON(cfg, req.context, cfg.fastModel, settleUserPrompt(body),
                                 kSettleSystemPrompt, kSettleSchema);
  if (!value)
    return handleAPIError(w, llm::formatLLMError(value.error(), server.config()));
  writeJSON(w, 200, *value);
}

} // namespace quor::service
