#pragma once
// Structured JSON generation: the model is told in the system prompt to answer
// with bare JSON (following a schema when one is given); its answer is decoded leniently,
// with one repair call on the same model when it does not parse. The value is not checked
// against the schema.

#include "core/error.hpp"
#include "net/context.hpp"
#include "service/config.hpp"
#include "json/json.hpp"

#include <string>
#include <string_view>

namespace quor::service::llm {

inline constexpr std::string_view kSchemaInstruction =
    "\n\n【输出格式】只输出严格符合以下 JSON Schema 的 JSON 对象，不要输出 Markdown "
    "代码块或任何解释文字：\n";
inline constexpr std::string_view kJSONInstruction =
    "\n\n【输出格式】只输出严格合法的 JSON 对象，不要输出 Markdown 代码块或任何解释文字。";
inline constexpr std::string_view kRepairPart1 =
    "\n\n【JSON 修正】你上一次的输出无法解析为 JSON（解析错误：";
inline constexpr std::string_view kRepairPart2 = "）。\n上一次输出：\n";
inline constexpr std::string_view kRepairPart3 =
    "\n\n请只输出修正后的、严格合法的 JSON，不要 Markdown 代码块，不要任何解释。";
inline constexpr std::string_view kEmptyAnswer = "空响应";
inline constexpr std::size_t kRepairQuoteChars = 2000; // first answer quoted in the repair request
inline constexpr std::size_t kFailureQuoteChars = 300; // second answer quoted in the final failure

// At most two generateMode calls (JSON mode on), both on `model`. The value is as
// parseJSONLoose gives it. Call failures are returned unchanged; two undecodable answers
// fail with "模型返回内容无法解析为 JSON（已自动修复重试 1 次）：%v；片段：%s".
Result<json::Json> generateJSON(const Config &c, const net::Context &ctx, std::string_view model,
                                std::string_view user, std::string_view system,
                                std::string_view schema);

// The system prompt with the output-format instruction (and the schema) appended.
std::string jsonSystemPrompt(std::string_view system, std::string_view schema);
// The repair call's user prompt.
std::string repairPrompt(std::string_view user, std::string_view parseError,
                         std::string_view firstAnswer);

// Decodes a model's answer: the whole text (fence stripped), else the stretch from the
// first "{" to the last "}", else from the first "[" to the last "]"; each as exactly one
// JSON value. Blank throughout: "空响应". The value comes normalised (normalizeModelJSON).
Result<json::Json> parseJSONLoose(std::string_view answer);

// The text without a UTF-8 byte-order mark and without an enclosing Markdown code fence.
std::string stripCodeFence(std::string_view s);

// Makes a decoded value read as a generic string-keyed map would: every number a double (written
// in shortest round-trip form), the members of every object sorted bytewise.
void normalizeModelJSON(json::Json &v);

} // namespace quor::service::llm
