#pragma once
// The rhythm forecast's fixed texts as the tests expect them.

#include <string>

namespace quor::modeltest {

// clang-format off
inline const std::string kFcNoChapters = "当前作品暂无已写章节，无法推演后续张力走势。";
inline const std::string kFcSystem = "你是顶级剧作节奏分析师与畅销小说总编。你擅长从已有张力曲线的斜率、高低谷和未回收伏笔出发，精准推演后续 3 节的张力走势与长线节拍，输出精炼锐利的简体中文 JSON。";
inline const std::string kFcLine1 = "你是《%s》（体裁：%s）的首席剧情架构师与节奏总编。";
inline const std::string kFcLine2 = "请基于以下【现有章节的真实张力轨迹与剧情状态】，推演并规划紧随其后的 **3 个后续章节**（第%d%s、第%d%s、第%d%s）的潜在张力走势曲线与长线剧情节拍：";
inline const std::string kFcIntentBlock = "【作品意图与人物弧光】";
inline const std::string kFcIntent = "- 创作意图：%s";
inline const std::string kFcFocus = "- 当前推进重心：%s";
inline const std::string kFcLie = "- 主角执念/谎言：%s";
inline const std::string kFcTruth = "- 终局真相：%s";
inline const std::string kFcCast = "- 核心角色池：%s";
inline const std::string kFcThreads = "- 未回收伏笔/关键道具：%s";
inline const std::string kFcBaseBlock = "【当前节奏基准线】";
inline const std::string kFcLow = "- 低张力沉闷线：≤ %d";
inline const std::string kFcHigh = "- 高张力高光线：≥ %d";
inline const std::string kFcSequence = "【已有章节张力序列（共 %d %s）】";
inline const std::string kFcStrategy = "【本次推演策略：%s】";
inline const std::string kFcRequirements = "严格输出要求：";
inline const std::string kFcReq1 = "chapters 数组必须严格包含 3 个按顺序递增的对象，依次对应第%d%s、第%d%s、第%d%s。";
inline const std::string kFcReq3 = "confidenceLow < predictedTension < confidenceHigh（均为 8–99 的整数，表示合理波动区间）。";
inline const std::string kFcRoles[] = {"余韵潜流", "高压逼近", "反转引爆"};
inline const std::string kFcChapterLine = "- %s《%s》｜张力 %d/100（%s）｜字数 %d｜标签：%s｜出场：%s｜节拍：%s\n";
inline const std::string kFcNone = "无";
inline const std::string kFcNobody = "未指定";
inline const std::string kFcNothingYet = "暂无";
inline const std::string kFcTagSep = "/";
inline const std::string kFcNameSep = "、";
inline const std::string kFcDefaultTitle = "未命名作品";
inline const std::string kFcUnset = "未设定";
inline const std::string kFcDefaultStrategy = "经典起承转合";
inline const std::string kFcDefaultDirective = "遵循经典波浪节奏与编剧起伏律，合理安排蓄力、升级与爆发。";
inline const std::string kUnitChapter = "章";
inline const std::string kUnitEpisode = "集";
inline const std::string kGenreNovel = "长篇连载小说";
inline const std::string kGenreScreen = "电影/剧集剧本";
inline const std::string kGenreShort = "90秒竖屏短剧";
// clang-format on

inline const std::string kForecastSchema =
    R"({"type":"object","properties":{"arcSummary":{"type":"string"},"chapters":{"type":"array",)"
    R"("minItems":3,"maxItems":3,"items":{"type":"object","properties":{)"
    R"("predictedTitle":{"type":"string"},"predictedTension":{"type":"integer"},)"
    R"("confidenceLow":{"type":"integer"},"confidenceHigh":{"type":"integer"},)"
    R"("narrativeRole":{"type":"string"},"beatOutline":{"type":"string"},"hookHint":{"type":"string"},)"
    R"("emotionTags":{"type":"array","items":{"type":"string"}},)"
    R"("spotlightCharacters":{"type":"array","items":{"type":"string"}},"rationale":{"type":"string"}},)"
    R"("required":["predictedTitle","predictedTension","confidenceLow","confidenceHigh","narrativeRole",)"
    R"("beatOutline","hookHint","emotionTags","spotlightCharacters","rationale"]}}},)"
    R"("required":["arcSummary","chapters"]})";

} // namespace quor::modeltest
