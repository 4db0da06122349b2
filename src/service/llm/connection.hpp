#pragma once
// The connection test of the model settings screen.

#include "core/error.hpp"
#include "net/context.hpp"
#include "service/config.hpp"
#include "service/overrides.hpp"

#include <string>

namespace quor::service::llm {

inline constexpr std::string_view kTestUserPrompt = "只回复两个字母：OK";
inline constexpr std::string_view kTestSystemPrompt = "你是连通性检查，只回复 OK，不要解释。";

// The held configuration (as Server::Config gives it) with `o` laid over it; when that is
// not configured, fails with "配置不完整：请检查 %s 与服务地址/模型" (its keyEnv) and sends
// nothing. Otherwise one generate call on the fast model; gives the reply trimmed,
// whatever it says. The call's own failure is returned unchanged. Nothing is saved or
// changed.
Result<std::string> testConnection(const Config &held, const net::Context &ctx, const Overrides &o);

} // namespace quor::service::llm
