/*
 * Serves the concept collision request: three tags and a mode are bound from the body, checked,
 * turned into a prompt for the smart model, and the JSON value it produces is returned unchanged
 * with status 200.
 */
#include "service/actions/collide.hpp"

#include "service/actions/collide_prompts.hpp"
#include "service/json_io.hpp"
#include "service/llm/errors.hpp"
#include "service/llm/structured.hpp"
#include "service/server.hpp"

namespace quor::service {

namespace {
constexpr std::string_view kMissingTag = "请先选择或填写三个碰撞维度的标签。";
}

Result<void> bindJSON(const json::Json &v, CollideRequest &r) {
  return json::Members(v)
      .text("motif", r.motif)
      .text("profession", r.profession)
      .text("cost", r.cost)
      .text("mode", r.mode)
      .done();
}

void handleConceptCollide(const Server &server, net::Request &req, net::ResponseWriter &w) {
  CollideRequest body;
  if (auto r = readJSON(req, body); !r)
    return handleAPIError(w, r.error());
  // Checked before the model is called, so an incomplete request costs no generation. One empty
  // tag is enough to refuse with 400; mode is not checked and may be empty.
  if (body.motif.empty() || body.profession.empty() || body.cost.empty())
    return handleAPIError(w, apiError(400, std::string(kMissingTag)));

  Config cfg = server.config();
  auto value = llm::generateJSON(cfg, req.context, cfg.smartModel, collideUserPrompt(body),
                                 kCollideSystemPrompt, kCollideSchema);
  if (!value)
    return handleAPIError(w, llm::formatLLMError(value.error(), server.config()));
  writeJSON(w, 200, *value);
}

} // namespace quor::service
