#pragma once
// Every text of the inline continuation: tone presets, the optional prompt sections, the
// format phrases, the default writing instruction, both prompts and the closing event.

#include <string_view>

namespace quor::service {

inline constexpr std::string_view kToneIntense =
    "叙事浓烈：加强感官、生理反应与情绪压迫，但避免 AI 套话。";
inline constexpr std::string_view kToneRestrained =
    "文风克制：少用形容词与内心独白，以动作、对白和留白推进。";

// Each followed by its clipped text.
inline constexpr std::string_view kSelectionSectionHead =
    "\n\n【选中片段】请从这段文字承接或围绕它展开，不要另起炉灶：\n";
inline constexpr std::string_view kAvoidSectionHead =
    "\n\n【需要避开的上一版】不要复用以下版本的开场句、核心意象、动作设计或推进顺序；请换一个切入角"
    "度重写：\n";

inline constexpr std::string_view kScreenplayFormatPhrase = "遵循标准 Fountain 剧本格式";
inline constexpr std::string_view kMobileFormatPhrase = "采用适合手机阅读的错落短段";

inline constexpr std::string_view kDefaultWritingInstruction =
    "顺着当前情绪气口自然推进下一段，保持强画面感与克制动作描写，绝不使用\"不禁/宛如/"
    "空气仿佛凝固\"等 AI 套话。";

// Header, preceding text, selection section, avoid section, writing instruction, lower
// and upper word bound, format phrase, tone preset.
inline constexpr std::string_view kInlineExpandUserFormat =
    "%s\n\n前文片段：\n%s%s%s\n\n作者写意指令：%s\n\n请直接输出续写正文（约 %d-%d 字，%s）。%s "
    "不要输出任何开场白或解释。";
inline constexpr std::string_view kInlineExpandSystem =
    "你是职业畅销小说家与金牌短剧编剧。文风克制锋利、动词精准、有潜台词与物理细节，严禁AI腔、排比说"
    "教和总结性废话。";

inline constexpr std::string_view kDoneEvent = "data: {\"type\":\"done\"}\n\n";

} // namespace quor::service
