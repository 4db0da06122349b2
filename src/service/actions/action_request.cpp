/*
 * Reads the action endpoint's JSON body into an ActionRequest and renders the story context that
 * prompts open with. Binding puts no defaults in: an empty field stays empty in the request, and
 * contextHeader supplies the fallback wording when it builds the text.
 */
#include "service/actions/action_request.hpp"

#include "service/actions/action_prompts.hpp"
#include "service/actions/fill_template.hpp"
#include "text/utf8.hpp"
#include "json/reader.hpp"

namespace quor::service {

Result<void> bindJSON(const json::Json &v, ActionRequest &r) {
  return json::Members(v)
      .text("actionType", r.actionType)
      .text("projectTitle", r.projectTitle)
      .text("mode", r.mode)
      .text("authorIntent", r.authorIntent)
      .text("currentFocus", r.currentFocus)
      .text("nodeTitle", r.nodeTitle)
      .text("content", r.content)
      .text("selectedText", r.selectedText)
      .text("intentPrompt", r.intentPrompt)
      .field("targetWords", r.targetWords)
      .text("tone", r.tone)
      .text("avoidText", r.avoidText)
      .field("existingNames", r.existingNames)
      .text("povName", r.povName)
      .field("arcCompass", r.arcCompass)
      .done();
}

std::string contextHeader(const ActionRequest &r) {
  // The values must stand in the order of the format's placeholders: title, mode, intent, focus,
  // chapter.
  std::string header = fillTemplate(
      kContextHeaderFormat,
      {text::pick({r.projectTitle, kDefaultProjectTitle}), text::pick({r.mode, kDefaultMode}),
       text::pick({r.authorIntent, kDefaultIntent}), text::pick({r.currentFocus, kDefaultFocus}),
       text::pick({r.nodeTitle, kDefaultNodeTitle})});
  // The point-of-view format begins with its own line feed, so it can be appended directly;
  // without a name the whole line is left out.
  if (!r.povName.empty())
    header += fillTemplate(kPOVLineFormat, {r.povName});
  return header;
}

} // namespace quor::service
