#pragma once
// The user-facing texts of read-aloud speech. Format texts are split where a value goes.

namespace quor::service {

inline constexpr const char *kEmptyTextMessage = "待合成文本为空。";
inline constexpr const char *kTextTooLongMessage = "单段文本超过 2000 字，请拆分后再朗读。";
inline constexpr const char *kNoVoiceMessage =
    "尚未选择音色：请在设置中填写默认音色，或在围读台选择。";
inline constexpr const char *kNoSpeechKeyMessage =
    "未配置 MOSS_API_KEY，请在「设置 → 语音合成」中填写。";
inline constexpr const char *kSpeechUnreachablePrefix = "连接 MOSS 语音服务超时或失败：";
inline constexpr const char *kEmptyAudioMessage = "MOSS 语音合成返回了空音频，请稍后重试。";
inline constexpr const char *kSpeechKeyRejectedMessage =
    "MOSS_API_KEY 无效或无语音合成权限，请检查密钥与账号权限。";
// Around the speech service's own message.
inline constexpr const char *kBadVoiceIDHead = "音色 ID 无效（";
inline constexpr const char *kBadVoiceIDTail = "），请在围读台重新选择音色，或更新默认音色。";
inline constexpr const char *kVoiceNotFoundMessage =
    "所选音色不可用（voice_not_found），请重新选择或更新默认音色。";
inline constexpr const char *kSpeechRateLimitedMessage =
    "MOSS 语音合成请求过于频繁或额度不足，请稍后再试。";
// Head, the status in decimal, end; then separator and message when there is one.
inline constexpr const char *kSpeechFailedHead = "MOSS 语音合成失败（HTTP ";
inline constexpr const char *kSpeechFailedStatusEnd = "）";
inline constexpr const char *kSpeechDetailSeparator = "：";
inline constexpr const char *kVoicesNoKeyMessage =
    "未配置 MOSS_API_KEY：请在设置 → 语音合成中填写，或在 .env 配置。";
inline constexpr const char *kNoAccountVoiceMessage =
    "账号没有可用音色，请先在 MOSS 控制台创建音色";

} // namespace quor::service
