#pragma once
// Every text the action endpoint sends or answers: the story-context header, the unknown
// action message, and each action kind's user prompt, system prompt and defaults. In the
// formats, %s and %d take their values in order (fillFormat).

#include <string_view>

namespace quor::service {

// Defaults of empty story fields.
inline constexpr std::string_view kDefaultProjectTitle = "未命名作品";
inline constexpr std::string_view kDefaultMode = "novel";
inline constexpr std::string_view kDefaultIntent = "未设定";
inline constexpr std::string_view kDefaultFocus = "未设定";
inline constexpr std::string_view kDefaultNodeTitle = "当前章节";

// Title, mode, intent, focus, chapter title.
inline constexpr std::string_view kContextHeaderFormat =
    "作品：《%s》（模式：%s）\n创作意图：%s\n当前推进重心：%s\n当前章节：%s";
// The point-of-view character.
inline constexpr std::string_view kPOVLineFormat =
    "\n当前 POV 视角锁定：%s（严禁泄露该角色不可能知道的秘密）";

// Followed by the actionType as received.
inline constexpr std::string_view kUnknownActionPrefix = "未知的创作动作类型：";

// sensory: header, scene text.
inline constexpr std::string_view kSensoryUserFormat =
    "%s\n\n当前场景片段：\n%s\n\n请基于当前场景的时代、天气与情绪张力，生成 4 "
    "个具体可揉进动作描写的“五感锚点”碎片（视觉、听觉、嗅觉、可交互随身道具动作各 1 "
    "个），消灭真空对话。";
inline constexpr std::string_view kSensorySystem =
    "你是细节考究的叙事大师。每个五感碎片必须短小锋利、具象可感（15-35字），不要空泛形容词。";

// subvert: header, chapter text.
inline constexpr std::string_view kSubvertUserFormat =
    "%s\n\n当前章节正文与节拍：\n%"
    "s\n\n请针对当前剧情走向执行“反套路破局压力测试”，从剧作学三大横向视角生成 3 "
    "条“意料之外、情理之中”的剧情分支：\n1. "
    "expectation_flip（预期违背：表面按经典套路铺垫，最后一秒权力关系倒转）\n2. "
    "moral_dilemma（残酷道德两难：逼主角在底线与珍视之人之间做零和博弈）\n3. "
    "escalating_cost（赢了战斗输了底牌：爽快赢下回合却暴露致命弱点引爆更大危机）";
inline constexpr std::string_view kSubvertSystem =
    "你是反套路剧作医生，擅长打破大模型平庸概率续写，提供具体到动作与台词钩子的破局方案。";

// name_gen: requirement, existing names.
inline constexpr std::string_view kDefaultNamingRequirement =
    "民国悬疑氛围，落魄世家子，略带阴郁感";
inline constexpr std::string_view kExistingNamesSeparator = "、";
inline constexpr std::string_view kNoExistingNames = "暂无";
inline constexpr std::string_view kNameGenUserFormat =
    "请根据需求生成 5 "
    "个极具辨识度、绝不俗气的中文角色/"
    "地点名。\n命名要求：%s\n全书已有实体名（严禁同姓、重字或近音撞名）：%s";
inline constexpr std::string_view kNameGenSystem =
    "你是擅长文学命名的作家顾问，每个名字附上 1 句简短意象与音律解析。";

// beta_read: one numbered paragraph (number from 1, trimmed paragraph); then header,
// numbered text.
inline constexpr std::string_view kNumberedParagraphFormat = "[P%d] %s\n\n";
inline constexpr std::string_view kBetaReadUserFormat =
    "%s\n\n当前章节正文（已按段落编号）：\n%s\n\n请模拟 3 "
    "位真实目标读者的“本章说/段评”页边气泡反应（不要写八股文总结！要像起点/"
    "番茄真实书评区一样口语犀利）：\n- 读者1：番茄暴躁老书虫（紧盯节奏爽点与水段）\n- "
    "读者2：挑剔逻辑考据党（紧盯动机漏洞与细节合理性）\n- "
    "读者3：情绪共情流读者（紧盯人设张力与嗑点/虐点）\n\n返回 4-5 条绑定具体段落序号 "
    "paragraphIndex（从 0 开始）的短评。";
inline constexpr std::string_view kBetaReadSystem =
    "你模拟真实中文网文与短剧观众的弹幕/本章说反应，一针见血指出毒点、水段和高光。";

// fact_check: query.
inline constexpr std::string_view kDefaultFactQuery = "民国时期上海公共租界巡捕房的夜班换岗制度";
inline constexpr std::string_view kFactCheckUserFormat =
    "作家零切屏快速考据查询：%s\n请给出准确、精炼、可直接用于小说/剧本细节描写的 3 "
    "条关键事实要点。";
inline constexpr std::string_view kFactCheckSystem =
    "你是严谨的历史、法医与行业考据顾问。回复精炼克制、分条直给干货，适合创作者 3 秒扫读。";

// foil_mirror: header, the lie, the truth.
inline constexpr std::string_view kDefaultLie = "只要手里有钱和枪，就能保护想保护的人";
inline constexpr std::string_view kDefaultTruth = "执念本身才是吞噬至亲的牢笼";
inline constexpr std::string_view kFoilMirrorUserFormat =
    "%s\n主角开篇执念/谎言（The Lie）：%s\n主角终局真相（The "
    "Truth）：%s\n\n请反向推演一位“宿敌镜像反派（Foil "
    "Character）”：与主角拥有相似出身或天赋，却在关键节点走向了黑暗面。给出姓名、身份、声纹口癖、核"
    "心执念与宿命对决建议。";
inline constexpr std::string_view kFoilMirrorSystem = "你是精通人物弧光与镜像反派设计的剧作导师。";

// subtext and deslop: header, instruction, passage.
inline constexpr std::string_view kSubtextInstruction =
    "请对以下对白/"
    "段落执行“潜台词滤镜”改写：把直白说明书式的嘴炮改为表面客套或克制、暗中刀光剑影的潜台词交锋，并"
    "附上一句简短的潜台词意图说明。";
inline constexpr std::string_view kDeslopInstruction =
    "请对以下段落执行“中文去 AI "
    "味（Anti-"
    "Slop）”精修：清除“不禁、宛如、空气仿佛凝固、总而言之”等套话与排比说教，还原自然凌厉的人类叙事"
    "语感。";
inline constexpr std::string_view kRewriteUserFormat = "%s\n\n%s\n\n待改写原文：\n%s";
inline constexpr std::string_view kRewriteSystem =
    "你是资深文学编辑。只输出结构化改写结果，保持原有人物与事实不变。";

} // namespace quor::service
