/*
 * Holds the table that maps an action type to its model tier, prompt builder, system prompt and
 * schema, and the builders themselves. A caller looks up a kind by name, then calls its userPrompt
 * with the request and the ready story header. Each builder cuts or defaults the request's fields
 * and fills one format, whose placeholders fix the order of the values passed.
 */
#include "service/actions/action_kinds.hpp"

#include "service/actions/action_prompts.hpp"
#include "service/actions/action_schemas.hpp"
#include "service/actions/fill_template.hpp"
#include "service/actions/story_context.hpp"
#include "text/utf8.hpp"

#include <array>

namespace quor::service {

namespace {

constexpr std::size_t kSceneChars = 1200;      // sensory
constexpr std::size_t kChapterChars = 1600;    // subvert
constexpr std::size_t kNumberedChars = 3600;   // beta_read
constexpr std::size_t kRewriteTailChars = 800; // deslop and subtext without a selection

// The selection takes precedence over the chapter, and the limit applies to whichever is used,
// unlike rewritePassage, which leaves a selection uncut.
std::string sensoryPrompt(const ActionRequest &r, std::string_view header) {
  std::string scene = clipTail(text::pick({r.selectedText, r.content}), kSceneChars);
  return fillTemplate(kSensoryUserFormat, {header, scene});
}

std::string subvertPrompt(const ActionRequest &r, std::string_view header) {
  return fillTemplate(kSubvertUserFormat, {header, clipTail(r.content, kChapterChars)});
}

// Leaves the header unnamed because its format has no place for one; the signature must still
// match the table's function pointer. Names "A" and "B" are joined as "A、B", while an empty list
// leaves the text empty, so the fixed "none yet" wording is used.
std::string nameGenPrompt(const ActionRequest &r, std::string_view) {
  std::string names;
  for (std::size_t i = 0; i < r.existingNames.size(); ++i) {
    if (i > 0)
      names += kExistingNamesSeparator;
    names += r.existingNames[i];
  }
  return fillTemplate(kNameGenUserFormat, {text::pick({r.intentPrompt, kDefaultNamingRequirement}),
                                           text::pick({names, kNoExistingNames})});
}

// Each paragraph as "[P<k>] <trimmed paragraph>\n\n", k from 1.
std::string numberedParagraphs(std::string_view content) {
  std::string out;
  std::size_t k = 0;
  for (const auto &paragraph : splitParagraphs(content))
    out +=
        fillTemplate(kNumberedParagraphFormat, {std::to_string(++k), text::trimSpace(paragraph)});
  return out;
}

// Clipping comes after numbering, so the [P<k>] marks and blank lines count towards the 3600
// limit, and the paragraphs that remain keep the numbers they had in the whole chapter.
std::string betaReadPrompt(const ActionRequest &r, std::string_view header) {
  return fillTemplate(kBetaReadUserFormat,
                      {header, text::clip(numberedParagraphs(r.content), kNumberedChars)});
}

std::string factCheckPrompt(const ActionRequest &r, std::string_view) {
  return fillTemplate(kFactCheckUserFormat, {text::pick({r.intentPrompt, kDefaultFactQuery})});
}

// The lie and the truth are defaulted separately, so a request that gives just one of them still
// fills both places.
std::string foilMirrorPrompt(const ActionRequest &r, std::string_view header) {
  return fillTemplate(kFoilMirrorUserFormat,
                      {header, text::pick({r.arcCompass.theLie, kDefaultLie}),
                       text::pick({r.arcCompass.theTruth, kDefaultTruth})});
}

// A selection goes whole; without one, the end of the chapter.
std::string rewritePassage(const ActionRequest &r) {
  if (!r.selectedText.empty())
    return r.selectedText;
  return clipTail(r.content, kRewriteTailChars);
}

// Shares its format, system prompt and schema with deslop; only the instruction in the middle
// differs.
std::string subtextPrompt(const ActionRequest &r, std::string_view header) {
  return fillTemplate(kRewriteUserFormat, {header, kSubtextInstruction, rewritePassage(r)});
}

std::string deslopPrompt(const ActionRequest &r, std::string_view header) {
  return fillTemplate(kRewriteUserFormat, {header, kDeslopInstruction, rewritePassage(r)});
}

// The initialisers follow ActionKind's field order. Schemas are stored as functions and not called
// here, so each text is built when its kind is first used. A new kind needs the array size raised
// as well.
const std::array<ActionKind, 8> kKinds{{
    {"sensory", ModelTier::Fast, sensoryPrompt, kSensorySystem, sensorySchema},
    {"subvert", ModelTier::Smart, subvertPrompt, kSubvertSystem, subvertSchema},
    {"name_gen", ModelTier::Fast, nameGenPrompt, kNameGenSystem, nameGenSchema},
    {"beta_read", ModelTier::Fast, betaReadPrompt, kBetaReadSystem, betaReadSchema},
    {"fact_check", ModelTier::Fast, factCheckPrompt, kFactCheckSystem, factCheckSchema},
    {"foil_mirror", ModelTier::Smart, foilMirrorPrompt, kFoilMirrorSystem, foilMirrorSchema},
    {"deslop", ModelTier::Fast, deslopPrompt, kRewriteSystem, rewriteSchema},
    {"subtext", ModelTier::Fast, subtextPrompt, kRewriteSystem, rewriteSchema},
}};

} // namespace

// The pointer refers to the static table, so it stays valid and the caller must not free it.
const ActionKind *findActionKind(std::string_view type) {
  for (const auto &kind : kKinds)
    if (kind.type == type)
      return &kind;
  return nullptr;
}

} // namespace quor::service
