/*
 * Makes one small generate call with the merged settings, leaving the held configuration
 * untouched.
 */
#include "service/llm/connection.hpp"

#include "service/llm/provider.hpp"
#include "text/utf8.hpp"

namespace quor::service::llm {

Result<std::string> testConnection(const Config &held, const net::Context &ctx,
                                   const Overrides &o) {
  Config c = withOverrides(held, o);
  if (!c.configured)
    return fail(invalidError("配置不完整：请检查 " + c.keyEnv + " 与服务地址/模型"));
  auto reply = generate(c, ctx, c.fastModel, kTestUserPrompt, kTestSystemPrompt);
  if (!reply)
    return fail(reply.error());
  // Any text counts as success, even an empty one; the reply is not compared with OK.
  return std::string(text::trimSpace(*reply));
}

} // namespace quor::service::llm
