/*
 * Turns the text of a model failure into an Api error the user can read, or into a yes or no on
 * retrying. Both answers come from substring searches: formatLLMError walks an ordered table and
 * takes the first class with a hit, while isTransient has its own flat list. The two are
 * independent, so a failure's class does not settle whether it is transient. The "HTTP %d: "
 * prefix that llmError writes is what brings a status into these searches.
 */
#include "service/llm/errors.hpp"

#include "text/utf8.hpp"

#include <array>
#include <vector>

namespace quor::service::llm {

namespace {

struct Needle {
  std::string_view text;
  bool anyCase; // looked for in the lower-cased text (the needle itself is lower case)
};

struct MessageClass {
  std::vector<Needle> needles;
  int status;
  std::string_view format; // "%s" is the provider label
};

// Order matters, as the first class with a hit wins. "HTTP 404: quota exceeded" contains needles
// of the second and third classes and so becomes 429, not 404.
const std::array<MessageClass, 4> &classes() {
  static const std::array<MessageClass, 4> table{{
      {{{"GEMINI_API_KEY", false},
        {"DEEPSEEK_API_KEY", false},
        {"API_KEY_INVALID", false},
        {"PERMISSION_DENIED", false},
        {"invalid_api_key", false},
        {"Unauthorized", false},
        {"HTTP 401", false},
        {"HTTP 403", false}},
       401,
       "%s 密钥无效或无权限。请在「设置 → 模型接入」检查 Key；也可以切换模型供应商。"},
      {{{"insufficient_quota", true},
        {"quota", true},
        {"RESOURCE_EXHAUSTED", false},
        {"HTTP 429", false},
        {"rate limit", true},
        {"欠费", false},
        {"balance", true}},
       429,
       "%s 额度不足或请求过于频繁。请检查账号余额，稍后再试。"},
      {{{"model_not_found", true},
        {"model not found", true},
        {"invalid model", true},
        {"does not exist", true},
        {"HTTP 404", false}},
       404,
       "%s 模型不存在或当前账号无权访问。请在「设置 → 模型接入」检查模型 ID。"},
      {{{"timeout", true},
        {"超时", false},
        {"deadline exceeded", true},
        {"context deadline", true},
        {"HTTP 503", false},
        {"UNAVAILABLE", false},
        {"high demand", true},
        {"overloaded", true},
        {"connection refused", true},
        {"eof", true}},
       503,
       "%s 网络连接失败或服务暂时不可用。请检查网络、代理或中转站后重试。"},
  }};
  return table;
}

constexpr std::string_view kUnrecognised =
    "%s 返回了无法识别的错误。请检查模型 ID、上下文长度和服务商状态后重试。";

// These must be lower case, because isTransient compares them with lower-cased text only; "503"
// matches anywhere, within a longer number too.
constexpr std::array<std::string_view, 8> kTransientNeedles{
    "503", "429", "timeout", "超时", "connection refused", "eof", "unavailable", "overloaded"};

std::string fill(std::string_view format, std::string_view label) {
  std::string out(format);
  auto at = out.find("%s");
  if (at != std::string::npos)
    out.replace(at, 2, label);
  return out;
}

} // namespace

std::string providerLabel(std::string_view provider) {
  if (provider == kGemini)
    return "Gemini";
  if (provider == kDeepSeek)
    return "DeepSeek";
  return "OpenAI 兼容模型";
}

Error formatLLMError(std::string_view failureText, const Config &c) {
  std::string lower = text::toLower(failureText);
  std::string label = providerLabel(c.provider);
  for (const auto &cls : classes())
    for (const auto &needle : cls.needles) {
      // Case-sensitive needles see the original text: "UNAVAILABLE" is a hit here and
      // "unavailable" is not, though isTransient accepts both.
      std::string_view hay = needle.anyCase ? std::string_view(lower) : failureText;
      if (hay.find(needle.text) != std::string_view::npos)
        return apiError(cls.status, fill(cls.format, label));
    }
  // An HTTP 500 whose body holds no needle ends here and is reported as 502.
  return apiError(502, fill(kUnrecognised, label));
}

Error formatLLMError(const Error &err, const Config &c) {
  return formatLLMError(err.text(), c);
}

bool isTransient(std::string_view failureText) {
  std::string lower = text::toLower(failureText);
  for (auto needle : kTransientNeedles)
    if (lower.find(needle) != std::string::npos)
      return true;
  return false;
}

bool isTransient(const Error &err) {
  return isTransient(err.text());
}

} // namespace quor::service::llm
