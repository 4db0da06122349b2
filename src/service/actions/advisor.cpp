/*
 * Answers one turn of the advisor chat. The request is bound, a voice is chosen from it
 * (consultant or character), the whole conversation is flattened into one prompt, and the model's
 * plain text comes back as the reply. Nothing is kept between requests, so the model knows only
 * the messages and story fields sent this time.
 */
#include "service/actions/advisor.hpp"

#include "service/actions/action_prompts.hpp"
#include "service/actions/advisor_prompts.hpp"
#include "service/actions/fill_template.hpp"
#include "service/actions/story_context.hpp"
#include "service/json_io.hpp"
#include "service/llm/errors.hpp"
#include "service/llm/provider.hpp"
#include "service/server.hpp"
#include "text/utf8.hpp"
#include "json/reader.hpp"

namespace quor::service {

namespace {

constexpr std::size_t kAdvisorExcerptChars = 1400; // tail of the chapter, plain mode

// The system prompt and the transcript label travel together, so the model finds its earlier turns
// under the same identity that the system prompt gives it.
struct AdvisorVoice {
  std::string system;
  std::string label; // who answers the author in the transcript
};

// Only this voice sees chapter text, cut to an excerpt; empty story fields get the same defaults
// as the action prompts.
AdvisorVoice consultant(const AdvisorRequest &r) {
  return {fillTemplate(kAdvisorSystemFormat, {text::pick({r.projectTitle, kDefaultProjectTitle}),
                                              text::pick({r.authorIntent, kDefaultIntent}),
                                              text::pick({r.nodeTitle, kDefaultNodeTitle}),
                                              clipTail(r.nodeContent, kAdvisorExcerptChars)}),
          std::string(kAdvisorLabel)};
}

// The persona's fields go in as received, without defaults, and its name serves both as the role
// in the prompt and as the transcript label.
AdvisorVoice character(const AdvisorRequest &r, const AdvisorPersona &p) {
  return {fillTemplate(kPersonaSystemFormat, {text::pick({r.projectTitle, kDefaultProjectTitle}),
                                              p.name, text::pick({r.nodeTitle, kDefaultNodeTitle}),
                                              p.snapshotSummary, p.voiceprint, p.secret}),
          p.name};
}

// With the label "L", an author's "Hi" followed by a reply "Yes" becomes "作者：Hi", a blank line,
// "L：Yes", and a closing blank line. An empty list gives empty text.
std::string transcript(const std::vector<AdvisorMessage> &messages, std::string_view label) {
  std::string out;
  for (const auto &m : messages) {
    // Compared exactly, so an empty or unfamiliar role is also written as the advisor's side.
    out += m.role == kAuthorRole ? kAuthorLabel : label;
    out += kSpeakerSeparator;
    out += m.text;
    out += kTurnEnd;
  }
  return out;
}

} // namespace

Result<void> bindJSON(const json::Json &v, AdvisorMessage &m) {
  return json::Members(v).text("role", m.role).text("text", m.text).done();
}

Result<void> bindJSON(const json::Json &v, AdvisorPersona &p) {
  return json::Members(v)
      .text("name", p.name)
      .text("snapshotSummary", p.snapshotSummary)
      .text("voiceprint", p.voiceprint)
      .text("secret", p.secret)
      .done();
}

Result<void> bindJSON(const json::Json &v, AdvisorRequest &r) {
  // Taken as raw JSON first so that a missing or null persona can be told apart from an object,
  // which selects persona mode even when its fields are empty.
  json::Json persona;
  auto bound = json::Members(v)
                   .field("messages", r.messages)
                   .text("projectTitle", r.projectTitle)
                   .text("authorIntent", r.authorIntent)
                   .text("nodeTitle", r.nodeTitle)
                   .text("nodeContent", r.nodeContent)
                   .field("persona", persona)
                   .done();
  if (!bound)
    return bound;
  if (persona.is_null()) // absent or null: plain mode
    return {};
  AdvisorPersona p;
  if (auto e = json::bindValue(persona, p, "persona"); !e)
    return e;
  // Set only after the persona has bound without error, so a failed one leaves the request in
  // plain mode.
  r.persona = std::move(p);
  return {};
}

void handleAdvisor(const Server &server, net::Request &req, net::ResponseWriter &w) {
  AdvisorRequest body;
  if (auto r = readJSON(req, body); !r)
    return handleAPIError(w, r.error());
  AdvisorVoice voice = body.persona ? character(body, *body.persona) : consultant(body);

  Config cfg = server.config();
  auto reply = llm::generate(cfg, req.context, cfg.fastModel,
                             transcript(body.messages, voice.label), voice.system);
  if (!reply)
    return handleAPIError(w, llm::formatLLMError(reply.error(), server.config()));
  json::Json answer = json::Json::object();
  // Trims the ends only; line breaks inside the reply are kept.
  answer["reply"] = text::trimSpace(*reply);
  writeJSON(w, 200, answer);
}

} // namespace quor::service
