/*
 * Builds what is sent for a rhythm forecast: a fixed system prompt, the reply schema and a user
 * prompt assembled from the request. forecastUserPrompt replaces gaps with defaults, writes
 * numbers out as text, has forecastChapterLines render the recent chapters and passes it all to
 * fillTemplate. Placeholders are matched by position alone, so the template and the argument list
 * must change together.
 */
#include "service/actions/forecast_prompts.hpp"

#include "service/actions/action_prompts.hpp"
#include "service/actions/fill_template.hpp"
#include "service/actions/genre_label.hpp"
#include "text/utf8.hpp"

namespace quor::service {

// clang-format off
extern const std::string_view kForecastSystemPrompt = "你是顶级剧作节奏分析师与畅销小说总编。你擅长从已有张力曲线的斜率、高低谷和未回收伏笔出发，精准推演后续 3 节的张力走势与长线节拍，输出精炼锐利的简体中文 JSON。";

// The array length is fixed at three here, to match the three chapter numbers in the user prompt.
// The numeric ranges, such as 15 to 96 for predictedTension, stand only in the prompt, so the
// schema alone does not bound them.
extern const std::string_view kForecastSchema =
    R"({"type":"object","properties":{)"
      R"("arcSummary":{"type":"string"},)"
      R"("chapters":{"type":"array","minItems":3,"maxItems":3,"items":{"type":"object","properties":{)"
        R"("predictedTitle":{"type":"string"},)"
        R"("predictedTension":{"type":"integer"},)"
        R"("confidenceLow":{"type":"integer"},)"
        R"("confidenceHigh":{"type":"integer"},)"
        R"("narrativeRole":{"type":"string"},)"
        R"("beatOutline":{"type":"string"},)"
        R"("hookHint":{"type":"string"},)"
        R"("emotionTags":{"type":"array","items":{"type":"string"}},)"
        R"("spotlightCharacters":{"type":"array","items":{"type":"string"}},)"
        R"("rationale":{"type":"string"})"
      R"(},"required":["predictedTitle","predictedTension","confidenceLow","confidenceHigh",)"
        R"("narrativeRole","beatOutline","hookHint","emotionTags","spotlightCharacters","rationale"]}})"
    R"(},"required":["arcSummary","chapters"]})";

namespace {

constexpr std::string_view kUnset = "未设定"; // intent, focus, lie, truth
constexpr std::string_view kDefaultStrategy = "经典起承转合";
constexpr std::string_view kDefaultDirective = "遵循经典波浪节奏与编剧起伏律，合理安排蓄力、升级与爆发。";
constexpr std::string_view kNovelUnit = "章";
constexpr std::string_view kEpisodeUnit = "集";

// Placeholders in order: title, genre; three times number and unit; intent, focus, lie,
// truth, cast, open threads; low and high band limits; chapter count and unit; chapter
// lines; strategy label and directive; three times number and unit.
constexpr std::string_view kForecastUserTemplate =
    "你是《%s》（体裁：%s）的首席剧情架构师与节奏总编。" "\n"
    "\n"
    "请基于以下【现有章节的真实张力轨迹与剧情状态】，推演并规划紧随其后的 **3 个后续章节**（第%d%s、第%d%s、第%d%s）的潜在张力走势曲线与长线剧情节拍：" "\n"
    "\n"
    "【作品意图与人物弧光】" "\n"
    "- 创作意图：%s" "\n"
    "- 当前推进重心：%s" "\n"
    "- 主角执念/谎言：%s" "\n"
    "- 终局真相：%s" "\n"
    "- 核心角色池：%s" "\n"
    "- 未回收伏笔/关键道具：%s" "\n"
    "\n"
    "【当前节奏基准线】" "\n"
    "- 低张力沉闷线：≤ %d" "\n"
    "- 高张力高光线：≥ %d" "\n"
    "\n"
    "【已有章节张力序列（共 %d %s）】" "\n"
    "%s" // the chapter lines end with their own line feed
    "\n"
    "【本次推演策略：%s】" "\n"
    "%s\n"
    "\n"
    "严格输出要求：" "\n"
    "1. " "chapters 数组必须严格包含 3 个按顺序递增的对象，依次对应第%d%s、第%d%s、第%d%s。" "\n"
    "2. predictedTension 为 15–96 的整数，必须呈现清晰、有层次的起伏，并保持张力的长线连贯；三个数值绝不能雷同。\n"
    "3. " "confidenceLow < predictedTension < confidenceHigh（均为 8–99 的整数，表示合理波动区间）。" "\n"
    "4. 每一节都必须基于现有角色与未回收伏笔展开，并给出：具体生动的中文标题（predictedTitle）；叙事功能标签（narrativeRole，如“" "余韵潜流" "”“" "高压逼近" "”“" "反转引爆" "”）；节拍大纲（beatOutline，35-70字）；结尾的强钩子（hookHint，15-35字）；2-3 个情绪标签（emotionTags）；登场的核心角色（spotlightCharacters）；以及该节奏预测的理由（rationale，25-50字）。";

// Eight placeholders, filled by position in forecastChapterLines. The closing line feed is what
// keeps chapters apart, since the lines are appended without a separator.
constexpr std::string_view kChapterLine = "- %s《%s》｜张力 %d/100（%s）｜字数 %d｜标签：%s｜出场：%s｜节拍：%s\n";
constexpr std::string_view kTagSeparator = "/";
constexpr std::string_view kNameSeparator = "、";
constexpr std::string_view kNone = "无";          // no tags, no beat summary
constexpr std::string_view kNobody = "未指定";     // no characters present
constexpr std::string_view kNothingYet = "暂无"; // no cast, no open threads
// clang-format on

std::string join(const std::vector<std::string> &items, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The separator goes before each item but the first, so an empty list gives an empty string,
    // which the callers replace with a default. Empty items are kept: "a", "", "b" joined with "/"
    // gives "a//b".
    if (i > 0)
      out += separator;
    out += items[i];
  }
  return out;
}

} // namespace

std::string_view forecastUnitWord(std::string_view mode) {
  return mode == "novel" ? kNovelUnit : kEpisodeUnit;
}

std::string forecastChapterLines(const std::vector<ForecastChapter> &chapters) {
  // With 20 chapters this is 4, so positions 4 to 19 are shown; with 16 or fewer it is 0. The
  // comparison has to come first, because the unsigned subtraction would wrap round for a short
  // list.
  std::size_t first = chapters.size() > kForecastWindow ? chapters.size() - kForecastWindow : 0;
  std::string out;
  for (std::size_t i = first; i < chapters.size(); ++i) {
    const auto &c = chapters[i];
    // Missing tags, characters and beats are stated as such, so the model reads an absence rather
    // than a gap. The label, title and band go in as given.
    std::string tags = text::pick({join(c.emotionTags, kTagSeparator), kNone});
    std::string present = text::pick({join(c.presentCharacters, kNameSeparator), kNobody});
    std::string beats = text::pick({c.beatSummary, kNone});
    out += fillTemplate(kChapterLine,
                        {c.shortLabel, c.title, std::to_string(c.tensionScore), c.tensionBand,
                         std::to_string(c.wordCount), tags, present, beats});
  }
  return out;
}

std::string forecastUserPrompt(const ForecastRequest &r) {
  std::string_view unit = forecastUnitWord(r.mode);
  // Counts all chapters, not just those in the window: with 20 chapters the prompt lists the last
  // 16 but asks for numbers 21, 22 and 23. The editor's own index plays no part.
  auto n = static_cast<std::int64_t>(r.existingChapters.size());
  std::string count = std::to_string(n), next1 = std::to_string(n + 1),
              next2 = std::to_string(n + 2), next3 = std::to_string(n + 3);
  // fillTemplate takes views, so the texts made here are held in locals that live until the prompt
  // is finished.
  std::string title = text::pick({r.projectTitle, kDefaultProjectTitle});
  std::string intent = text::pick({r.authorIntent, kUnset});
  std::string focus = text::pick({r.currentFocus, kUnset});
  std::string lie = text::pick({r.arcCompass.theLie, kUnset});
  std::string truth = text::pick({r.arcCompass.theTruth, kUnset});
  std::string cast = text::pick({join(r.castNames, kNameSeparator), kNothingYet});
  std::string threads = text::pick({join(r.openForeshadowings, kNameSeparator), kNothingYet});
  // Each limit has its own default: a request that sets only lowMax, to 50, prints 50 and 75.
  std::string low = std::to_string(r.thresholds.lowMax != 0 ? r.thresholds.lowMax : kDefaultLowMax);
  std::string high =
      std::to_string(r.thresholds.highMin != 0 ? r.thresholds.highMin : kDefaultHighMin);
  // Label and directive also default separately, so a custom label without a directive is printed
  // above the classic one.
  std::string strategy = text::pick({r.strategyLabel, kDefaultStrategy});
  std::string directive = text::pick({r.strategyDirective, kDefaultDirective});
  std::string lines = forecastChapterLines(r.existingChapters);
  // clang-format off
  return fillTemplate(kForecastUserTemplate, {title, genreLabel(r.mode),
                                      next1, unit, next2, unit, next3, unit,
                                      intent, focus, lie, truth, cast, threads,
                                      low, high,
                                      count, unit, lines,
                                      strategy, directive,
                                      next1, unit, next2, unit, next3, unit});
  // clang-format on
}

} // namespace quor::service
