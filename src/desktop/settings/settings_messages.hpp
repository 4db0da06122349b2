#pragma once
// The settings screens' own words. Format texts are split where a value goes.

namespace quor::desktop {

inline constexpr const char *kBadSettingsBody = "请求体不是合法 JSON";
inline constexpr const char *kOpenAINeedsURLAndModel = "OpenAI 兼容端点需要 Base URL 与模型 ID";
// After the provider's name.
inline constexpr const char *kProviderNeedsKeyTail = " 需要 API Key";
inline constexpr const char *kProviderNeedsModelTail = " 需要模型 ID";
// Before the provider's text.
inline constexpr const char *kUnsupportedProviderHead = "不支持的服务商：";
inline constexpr const char *kSpeechNeedsKey = "MOSS 需要 API Key";
inline constexpr const char *kKeyMustComeWithNewURL =
    "更换 Base URL 时请重新填写 API Key：已保存的 Key 只会发往原来的地址";

// Where the settings in force come from: the saved file, or the environment alone.
inline constexpr const char *kSourceFile = "file";
inline constexpr const char *kSourceEnv = "env";

} // namespace quor::desktop
