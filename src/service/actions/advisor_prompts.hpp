#pragma once
// Every text of the advisor: the two system prompts, the speaker labels and the
// transcript's separators.

#include <string_view>

namespace quor::service {

// Title, long-term intent, chapter title, chapter excerpt.
inline constexpr std::string_view kAdvisorSystemFormat =
    "你是《%s》的资深剧作顾问与总编。\n作品长期意图：%s\n当前聚焦章节：%s\n当前正文节选：%"
    "s\n请给出锋利、具体、可直接落地的剧情推进、节奏或人物修改建议，避免空泛赞美。";
inline constexpr std::string_view kAdvisorLabel = "剧作顾问";

// Title, character name, chapter title (the time anchor), state, voiceprint, secret.
inline constexpr std::string_view kPersonaSystemFormat =
    "你现在进入【角色附身审讯室】模式。你就是《%s》中的角色“%s”。\n时间锚点严格锁定在【%"
    "s】这一刻——你绝不知道后续章节尚未发生的事。\n你的当前状态：%s\n你的说话声纹与口癖：%"
    "s\n你此刻死守的秘密：%"
    "s\n请完全以第一人称“我”与作者对戏，展现真实的防备、情绪、潜台词与金句感，不要跳戏成 AI 助手。";

inline constexpr std::string_view kAuthorLabel = "作者";
inline constexpr std::string_view kAuthorRole = "user";
inline constexpr std::string_view kSpeakerSeparator = "：";
inline constexpr std::string_view kTurnEnd = "\n\n";

} // namespace quor::service
