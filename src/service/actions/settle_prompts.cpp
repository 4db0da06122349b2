/*
 * Supplies the settler's system prompt and reply schema and builds its user prompt. The text is
 * composed from the inside out: settleEntityDigest fills one line per entity and per snapshot
 * field, then settleUserPrompt passes the finished digest to the outer template as one argument.
 * The outer pass does not scan the digest again, so names and values in it cannot take up a
 * placeholder.
 */
#include "service/actions/settle_prompts.hpp"

#include "service/actions/action_prompts.hpp"
#include "service/actions/fill_template.hpp"
#include "text/utf8.hpp"

namespace quor::service {

// clang-format off
extern const std::string_view kSettleSystemPrompt = "你是严谨克制的叙事记忆结算员（Settler），只从正文提取有确凿文本依据的实体状态变更与新线索，以简体中文返回结构化 JSON。";

// An update needs only the entity's name and type, so one without state changes may leave out the
// changes array; a change, once given, needs all four keys. The limit of three changes per entity
// is set in the prompt alone.
extern const std::string_view kSettleSchema =
    R"({"type":"object","properties":{)"
      R"("rollingSummary":{"type":"string"},)"
      R"("updates":{"type":"array","items":{"type":"object","properties":{)"
        R"("entityName":{"type":"string"},)"
        R"("entityType":{"type":"string"},)"
        R"("foreshadowStatus":{"type":"string"},)"
        R"("referenceExcerpt":{"type":"string"},)"
        R"("voiceprint":{"type":"string"},)"
        R"("secret":{"type":"string"},)"
        R"("changes":{"type":"array","items":{"type":"object","properties":{)"
          R"("key":{"type":"string"},)"
          R"("label":{"type":"string"},)"
          R"("nextVal":{"type":"string"},)"
          R"("reason":{"type":"string"})"
        R"(},"required":["key","label","nextVal","reason"]}})"
      R"(},"required":["entityName","entityType"]}})"
    R"(},"required":["rollingSummary","updates"]})";

namespace {

// Placeholders in order: title, mode, chapter title, entity digest, chapter text.
constexpr std::string_view kSettleUserTemplate =
    "你是《%s》（%s）的后台“记忆结算员（Settler）”。" "\n"
    "请阅读下方本章正文，对照已有实体档案，精准提取" "【仅由本章正文明确发生】" "的实体状态变更、伏笔推进，或新登场的重要人物、道具与伏笔，并用一句话写出本章的滚动摘要（rollingSummary）。\n"
    "\n"
    "严格约束：" "\n"
    "1. 只提取正文中有明确文本依据的变更（如位置移动、身体或心理变化、获得或失去物品、立场转变、伏笔推进或回收、新的关键人物或道具登场），严禁臆测或幻觉出的变更。\n"
    "2. 已有实体尽量沿用其已有属性键（如 " "location / condition / inventory / stance / status / clue" "）；标有“" "[已加人工真值锁]" "”的属性尽量不要修改。\n"
    "3. 每个实体最多返回 3 条最重要的变更；本章没有变化的实体不要返回。\n"
    "\n"
    "当前章节：%s" "\n"
    "\n"
    "已有实体快照档案：" "\n"
    "%s" // the digest: its entity lines end with their own line feed
    "\n"
    "本章正文：" "\n"
    "%s";

// The third placeholder directly follows the type: the foreshadowing text brings its own comma,
// and when it is empty the bracket closes at once.
constexpr std::string_view kEntityLine = "- %s（类型：%s%s）\n";
constexpr std::string_view kFieldLine = "    - %s(key=%s): %s%s\n";
constexpr std::string_view kForeshadowPrefix = "，伏笔状态：";
constexpr std::string_view kNoForeshadow = "none";
constexpr std::string_view kLockMark = " [已加人工真值锁，勿覆写]";
constexpr std::string_view kNotYetOnStage = "    - （当前章节之前尚未登场）\n";
constexpr std::string_view kNoEntities = "（暂无已有实体）";
// clang-format on

} // namespace

std::string settleEntityDigest(const std::vector<SettleEntity> &entities) {
  // Gives the section a text of its own instead of leaving it blank under its heading.
  if (entities.empty())
    return std::string(kNoEntities);
  std::string out;
  for (const auto &e : entities) {
    std::string foreshadow;
    if (!e.foreshadowStatus.empty() && e.foreshadowStatus != kNoForeshadow)
      foreshadow = std::string(kForeshadowPrefix) + e.foreshadowStatus;
    out += fillTemplate(kEntityLine, {e.name, e.entityType, foreshadow});
    if (e.currentSnapshot.empty()) {
      out += kNotYetOnStage;
      continue;
    }
    // The key is printed beside the label so that the model can reuse it in its changes. The lock
    // is only a mark in the text, a request to the model.
    for (const auto &f : e.currentSnapshot)
      out += fillTemplate(kFieldLine, {f.label, f.key, f.val, f.locked ? kLockMark : ""});
  }
  return out;
}

std::string settleUserPrompt(const SettleRequest &r) {
  // Only the chapter is clipped; the digest goes in whole, so a large cast lengthens the prompt.
  // The temporaries in this list live until fillTemplate has returned its own string, which keeps
  // the views valid.
  return fillTemplate(kSettleUserTemplate, {text::pick({r.projectTitle, kDefaultProjectTitle}),
                                            text::pick({r.mode, kDefaultMode}),
                                            text::pick({r.nodeTitle, kDefaultNodeTitle}),
                                            settleEntityDigest(r.existingEntities),
                                            text::clip(r.nodeContent, kSettleChapterChars)});
}

} // namespace quor::service
