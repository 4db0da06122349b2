/*
 * Gets a JSON value out of a model's free-text answer. generateJSON adds the format instruction to
 * the system prompt, makes the call and passes the answer to parseJSONLoose, which strips a code
 * fence, tries up to three stretches of the text and normalises the first that decodes. If none
 * does, the error and the answer go into one repair call, whose outcome is final.
 */
#include "service/llm/structured.hpp"

#include "service/llm/provider.hpp"
#include "service/llm/wire.hpp"
#include "text/utf8.hpp"

#include <vector>

namespace quor::service::llm {

namespace {

// Rewrites the tree in place, going down through arrays and objects; values that are already
// floating point fall to the default. Integers beyond 2^53 may lose their last digits:
// 9007199254740993 becomes 9007199254740992.
void numbersToDouble(json::Json &v) {
  switch (v.type()) {
  case json::Json::value_t::number_integer:
    v = static_cast<double>(v.get<std::int64_t>());
    break;
  case json::Json::value_t::number_unsigned:
    v = static_cast<double>(v.get<std::uint64_t>());
    break;
  case json::Json::value_t::array:
    for (auto &item : v)
      numbersToDouble(item);
    break;
  case json::Json::value_t::object:
    for (auto &member : v.items())
      numbersToDouble(member.value());
    break;
  default:
    break;
  }
}

} // namespace

void normalizeModelJSON(json::Json &v) {
  numbersToDouble(v);
  json::sortKeys(v);
}

std::string stripCodeFence(std::string_view s) {
  if (s.starts_with("\xEF\xBB\xBF"))
    s.remove_prefix(3);
  std::string_view t = text::trimSpace(s);
  if (!t.starts_with("```"))
    return std::string(t);
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (;;) {
    auto nl = t.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.push_back(t.substr(start));
      break;
    }
    lines.push_back(t.substr(start, nl - start));
    start = nl + 1;
  }
  // A fence without a line break has no body line to cut out, so the text stays whole: "```{}```"
  // comes back as it is, and parseJSONLoose still finds the "{}" inside.
  if (lines.size() == 1)
    return std::string(t);
  std::size_t first = 1, last = lines.size();
  if (text::trimSpace(lines.back()).starts_with("```"))
    --last;
  std::string joined;
  for (std::size_t i = first; i < last; ++i) {
    if (i > first)
      joined.push_back('\n');
    joined.append(lines[i]);
  }
  return std::string(text::trimSpace(joined));
}

Result<json::Json> parseJSONLoose(std::string_view answer) {
  std::string t = stripCodeFence(answer);
  // The candidates are views into `t`, which must stay unchanged until the loop below is over.
  std::vector<std::string_view> candidates{t};
  auto stretch = [&](char open, char close) {
    auto i = t.find(open);
    auto j = t.rfind(close);
    if (i != std::string::npos && j != std::string::npos && i < j)
      candidates.push_back(std::string_view(t).substr(i, j - i + 1));
  };
  stretch('{', '}');
  stretch('[', ']');
  std::optional<Error> last;
  for (std::string_view candidate : candidates) {
    if (text::trimSpace(candidate).empty())
      continue;
    auto v = wire::decodeOne(candidate);
    if (v) {
      normalizeModelJSON(*v);
      return v;
    }
    // A later failure replaces an earlier one, so the error that reaches the repair prompt is
    // about the last stretch tried.
    last = v.error();
  }
  if (last)
    return fail(*last);
  return fail(invalidError(std::string(kEmptyAnswer)));
}

std::string jsonSystemPrompt(std::string_view system, std::string_view schema) {
  std::string out(system);
  if (!schema.empty()) {
    out += kSchemaInstruction;
    out += schema;
  } else {
    out += kJSONInstruction;
  }
  return out;
}

std::string repairPrompt(std::string_view user, std::string_view parseError,
                         std::string_view firstAnswer) {
  std::string out(user);
  out += kRepairPart1;
  out += parseError;
  out += kRepairPart2;
  // Only the quoted answer is clipped; the user's prompt and the parse error go in whole.
  out += text::clip(firstAnswer, kRepairQuoteChars);
  out += kRepairPart3;
  return out;
}

Result<json::Json> generateJSON(const Config &c, const net::Context &ctx, std::string_view model,
                                std::string_view user, std::string_view system,
                                std::string_view schema) {
  std::string sys = jsonSystemPrompt(system, schema);
  auto first = generateMode(c, ctx, model, user, sys, true);
  if (!first)
    return fail(first.error());
  auto parsed = parseJSONLoose(*first);
  if (parsed)
    return parsed;

  // Same model and same `sys`, so the format instruction and schema hold for the repair too; only
  // the user prompt differs.
  auto second =
      generateMode(c, ctx, model, repairPrompt(user, parsed.error().message, *first), sys, true);
  if (!second)
    return fail(second.error());
  auto reparsed = parseJSONLoose(*second);
  if (reparsed)
    return reparsed;
  return fail(internalError("模型返回内容无法解析为 JSON（已自动修复重试 1 次）：" +
                            reparsed.error().message + "；片段：" +
                            text::clip(*second, kFailureQuoteChars)));
}

} // namespace quor::service::llm
