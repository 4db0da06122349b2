/*
 * Supplies the fixed texts of a concept collision and builds its user prompt from the request. The
 * user template repeats most of the schema's keys in parentheses, so a key renamed in one has to
 * be renamed in the other.
 */
#include "service/actions/collide_prompts.hpp"

#include "service/actions/fill_template.hpp"
#include "service/actions/genre_label.hpp"

namespace quor::service {

// clang-format off
extern const std::string_view kCollideSystemPrompt = "你是顶级网文总编与好莱坞/短剧剧本医生。拒绝陈词滥调与AI味空话，输出强画面感、强冲突、高情绪钩子的简体中文结构化提案。";

// The counts, 3 proposals with 5 beats each, are asked for only in the user prompt; the arrays
// here set no length.
extern const std::string_view kCollideSchema =
    R"({"type":"object","properties":{)"
      R"("proposals":{"type":"array","items":{"type":"object","properties":{)"
        R"("title":{"type":"string"},)"
        R"("logline":{"type":"string"},)"
        R"("conflictEngine":{"type":"string"},)"
        R"("goldenThree":{"type":"string"},)"
        R"("theLie":{"type":"string"},)"
        R"("theTruth":{"type":"string"},)"
        R"("beats":{"type":"array","items":{"type":"object","properties":{)"
          R"("title":{"type":"string"},)"
          R"("beatSummary":{"type":"string"},)"
          R"("tension":{"type":"string"})"
        R"(},"required":["title","beatSummary","tension"]}})"
      R"(},"required":["title","logline","conflictEngine","goldenThree","theLie","theTruth","beats"]}})"
    R"(},"required":["proposals"]})";

namespace {
// Placeholders in order: genre label, motif, profession, cost.
constexpr std::string_view kCollideUserTemplate = "请根据以下三维度高概念碰撞，为【%s】生成 3 组极具原创性和商业吸引力的立项提案：\n- 核心母题/爽点：%s\n- 反差职业/异常规则：%s\n- 致命代价/倒计时限制：%s\n\n每组提案必须包含中文书名/剧名、一句话高概念卖点(logline)、核心冲突引擎(conflictEngine)、黄金前三章/前三集引爆点(goldenThree)、主角开篇谎言(theLie)、终局真相(theTruth)以及 5 张初始节拍卡(beats)。";
} // namespace
// clang-format on

std::string collideUserPrompt(const CollideRequest &r) {
  // Arguments are paired with placeholders by position: swapping profession and cost would still
  // compile, but put each under the other's heading.
  return fillTemplate(kCollideUserTemplate, {genreLabel(r.mode), r.motif, r.profession, r.cost});
}

} // namespace quor::service
