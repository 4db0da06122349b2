/*
 * Serves the action endpoint: it parses the body, builds the story header, and either hands over
 * to the streaming continuation or looks up a kind and asks the model for one JSON value. Each
 * failure is answered through handleAPIError and ends the request there.
 */
#include "service/actions/action_route.hpp"

#include "service/actions/action_kinds.hpp"
#include "service/actions/action_prompts.hpp"
#include "service/actions/action_request.hpp"
#include "service/actions/inline_expand.hpp"
#include "service/json_io.hpp"
#include "service/llm/errors.hpp"
#include "service/llm/structured.hpp"
#include "service/server.hpp"

namespace quor::service {

namespace {
constexpr std::string_view kInlineExpand = "inline_expand";
}

void handleAction(const Server &server, net::Request &req, net::ResponseWriter &w) {
  ActionRequest body;
  if (auto r = readJSON(req, body); !r)
    return handleAPIError(w, r.error());
  std::string header = contextHeader(body);
  // Must come before the lookup, since the table has no such kind and the request would be
  // answered as unknown.
  if (body.actionType == kInlineExpand)
    return handleInlineExpand(server, w, req, header, body);

  const ActionKind *kind = findActionKind(body.actionType);
  if (!kind)
    return handleAPIError(w, apiError(400, std::string(kUnknownActionPrefix) + body.actionType));
  Config cfg = server.config();
  // Refers into the local cfg, which therefore has to live until generateActionJSON, which takes
  // the model name as a view, has returned.
  const std::string &model = kind->tier == ModelTier::Smart ? cfg.smartModel : cfg.fastModel;
  generateActionJSON(server, w, req, model, kind->userPrompt(body, header), kind->system,
                     kind->schema());
}

void generateActionJSON(const Server &server, net::ResponseWriter &w, net::Request &req,
                        std::string_view model, std::string_view user, std::string_view system,
                        std::string_view schema) {
  auto value = llm::generateJSON(server.config(), req.context, model, user, system, schema);
  if (!value)
    return handleAPIError(w, llm::formatLLMError(value.error(), server.config()));
  writeJSON(w, 200, *value);
}

} // namespace quor::service
