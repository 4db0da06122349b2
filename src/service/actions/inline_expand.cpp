#include "service/actions/inline_expand.hpp"

#include "service/actions/fill_template.hpp"
#include "service/actions/inline_expand_prompts.hpp"
#include "service/actions/story_context.hpp"
#include "service/llm/errors.hpp"
#include "service/llm/stream.hpp"
#include "service/server.hpp"
#include "text/utf8.hpp"

#include "json/writer.hpp"
#include <cstdint>

namespace quor::service {

namespace {

constexpr std::size_t kPrecedingChars = 1800; // tail of the chapter
constexpr std::size_t kSelectionChars = 1200; // head of the selection
constexpr std::size_t kAvoidChars = 1800;     // head of the version to avoid

constexpr std::int64_t kMinWords = 80;
constexpr std::int64_t kMaxWords = 900;
constexpr std::int64_t kDefaultWords = 280;

std::string_view tonePreset(std::string_view tone) {
  if (tone == "intense")
    return kToneIntense;
  if (tone == "restrained")
    return kToneRestrained;
  return {};
}

std::string_view formatPhrase(std::string_view mode) {
  if (mode == "screenplay" || mode == "short_drama")
    return kScreenplayFormatPhrase;
  return kMobileFormatPhrase;
}

// The head of a trimmed text under its heading, or nothing when the text is blank.
std::string optionalSection(std::string_view head, std::string_view s, std::size_t chars) {
  std::string_view trimmed = text::trimSpace(s);
  if (trimmed.empty())
    return {};
  return std::string(head) + text::clip(trimmed, chars);
}

std::string event(std::string_view type, std::string_view member, std::string_view value) {
  json::Json e = json::Json::object();
  e["type"] = type;
  e[member] = value;
  return "data: " + json::encode(e) + "\n\n";
}

struct WordRange {
  int lower;
  int upper;
};

// 80% and 120% of targetWords, rounded down, when it lies in 80..900; else of 280.
WordRange continuationWords(std::int64_t targetWords) {
  std::int64_t base =
      targetWords >= kMinWords && targetWords <= kMaxWords ? targetWords : kDefaultWords;
  // Integer arithmetic: exactly 4/5 and 6/5 of the base, rounded down.
  return {static_cast<int>(base * 4 / 5), static_cast<int>(base * 6 / 5)};
}

std::string inlineExpandPrompt(std::string_view header, const ActionRequest &r) {
  WordRange words = continuationWords(r.targetWords);
  return fillTemplate(kInlineExpandUserFormat,
                      {header, clipTail(r.content, kPrecedingChars),
                       optionalSection(kSelectionSectionHead, r.selectedText, kSelectionChars),
                       optionalSection(kAvoidSectionHead, r.avoidText, kAvoidChars),
                       text::pick({r.intentPrompt, kDefaultWritingInstruction}),
                       std::to_string(words.lower), std::to_string(words.upper),
                       formatPhrase(r.mode), tonePreset(r.tone)});
}

} // namespace

void handleInlineExpand(const Server &server, net::ResponseWriter &w, net::Request &req,
                        std::string_view header, const ActionRequest &r) {
  std::string user = inlineExpandPrompt(header, r);
  w.headers().set("Content-Type", "text/event-stream; charset=utf-8");
  w.headers().set("Cache-Control", "no-cache");
  w.headers().set("Connection", "keep-alive");

  // Every write of the stream reaches the editor at once: there is no separate flush.
  // A failed write ends the model call.
  auto relay = [&w](std::string_view piece) -> Result<void> {
    return w.write(event("token", "text", piece));
  };
  Config cfg = server.config();
  auto streamed = llm::stream(cfg, req.context, cfg.fastModel, user, kInlineExpandSystem, relay);
  if (streamed)
    (void)w.write(kDoneEvent);
  else
    (void)w.write(
        event("error", "message", llm::formatLLMError(streamed.error(), server.config()).message));
  (void)w.endStream();
}

} // namespace quor::service
