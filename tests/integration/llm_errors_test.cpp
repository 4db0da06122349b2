// Model errors for the user: the classification table with its transient
// column, the provider labels, and the connection test against the fake provider.

#include "fakes/fake_provider.hpp"
#include "net/http_client.hpp"
#include "service/llm/connection.hpp"
#include "service/llm/errors.hpp"
#include "service/llm/provider.hpp"
#include "service/server.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

namespace quor::service::llm {
namespace {

using test::FakeProvider;
using test::Reply;

const net::Context kBg = net::Context::background();

Config withProvider(std::string p) {
  Config c;
  c.provider = std::move(p);
  return c;
}

// The five texts a user can see, one for each class. The table expects the provider label, a space
// and one of these.
const std::string kKey =
    "密钥无效或无权限。请在「设置 → 模型接入」检查 Key；也可以切换模型供应商。";
const std::string kQuota = "额度不足或请求过于频繁。请检查账号余额，稍后再试。";
const std::string kModel = "模型不存在或当前账号无权访问。请在「设置 → 模型接入」检查模型 ID。";
const std::string kNet = "网络连接失败或服务暂时不可用。请检查网络、代理或中转站后重试。";
const std::string kOther = "返回了无法识别的错误。请检查模型 ID、上下文长度和服务商状态后重试。";

// status is the one shown to the user and can differ from the one inside err. transient is asked
// of the raw error, not of the formatted one.
struct Row {
  std::string name;
  Error err;
  std::string provider;
  int status;
  std::string label;
  std::string message;
  bool transient;
};

TEST(LlmErrors, ClassificationTable) {
  // The class comes from status and text together: a 400 becomes 401 with API_KEY_INVALID in its
  // body and 429 with "QUOTA". Transience is a separate question. The last row has the key class
  // and is still transient with its status 429, while the deadline row shows 503 like a transport
  // time-out but is not transient.
  std::vector<Row> rows = {
      {"gemini 400 API_KEY_INVALID",
       llmError(400, R"({"error":{"details":[{"reason":"API_KEY_INVALID"}]}})"), "gemini", 401,
       "Gemini", kKey, false},
      {"HTTP 403", llmError(403, "forbidden"), "deepseek", 401, "DeepSeek", kKey, false},
      {"Unauthorized exact case", internalError("Unauthorized"), "openai-compatible", 401,
       "OpenAI 兼容模型", kKey, false},
      {"unauthorized lower case is not class 1", internalError("unauthorized"), "openai-compatible",
       502, "OpenAI 兼容模型", kOther, false},
      {"deepseek 402 Insufficient Balance",
       llmError(402, R"({"error":{"message":"Insufficient Balance"}})"), "deepseek", 429,
       "DeepSeek", kQuota, false},
      {"400 mentioning quota", llmError(400, "You exceeded your current QUOTA"),
       "openai-compatible", 429, "OpenAI 兼容模型", kQuota, false},
      {"429 rate limit", llmError(429, "Rate limit reached"), "gemini", 429, "Gemini", kQuota,
       true},
      {"欠费", internalError("账户欠费"), "deepseek", 429, "DeepSeek", kQuota, false},
      {"404 plain", llmError(404, "nothing here"), "gemini", 404, "Gemini", kModel, false},
      {"model does not exist", llmError(400, "The model `x` does not exist"), "openai-compatible",
       404, "OpenAI 兼容模型", kModel, false},
      {"503 overloaded", llmError(503, R"({"error":{"message":"The model is overloaded"}})"),
       "gemini", 503, "Gemini", kNet, true},
      {"deadline", net::deadlineError(), "deepseek", 503, "DeepSeek", kNet, false},
      {"transport timeout", internalError("POST https://x: timeout (Operation timed out)"),
       "deepseek", 503, "DeepSeek", kNet, true},
      {"refused", internalError("POST http://127.0.0.1:1: connection refused (Couldn't connect)"),
       "deepseek", 503, "DeepSeek", kNet, true},
      {"unexpected EOF", internalError("unexpected EOF"), "deepseek", 503, "DeepSeek", kNet, true},
      {"stream idle 超时", internalError("流式响应超时（超过 30000ms 无新数据）"), "gemini", 503,
       "Gemini", kNet, true},
      {"UNAVAILABLE", llmError(500, R"({"status":"UNAVAILABLE"})"), "gemini", 503, "Gemini", kNet,
       true},
      {"missing base URL",
       apiError(400, "未配置 LLM_BASE_URL / OPENAI_BASE_URL，无法使用 OpenAI 兼容接入。"),
       "openai-compatible", 502, "OpenAI 兼容模型", kOther, false},
      {"unknown provider label", internalError("weird"), "claude", 502, "OpenAI 兼容模型", kOther,
       false},
      {"canceled", net::canceledError(), "deepseek", 502, "DeepSeek", kOther, false},
      {"class order: key before quota", llmError(429, "invalid_api_key quota"), "deepseek", 401,
       "DeepSeek", kKey, true},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    Error e = formatLLMError(row.err, withProvider(row.provider));
    // Whatever kind of error went in, the result is an Api error ready to be sent to the user.
    EXPECT_EQ(e.kind, ErrorKind::Api);
    EXPECT_EQ(e.status, row.status);
    EXPECT_EQ(e.message, row.label + " " + row.message);
    EXPECT_EQ(isTransient(row.err), row.transient);
  }
}

TEST(LlmErrors, RealTransportFailuresClassify) {
  // A refused connection from the real client.
  Config c = withProvider("deepseek");
  // Nothing is expected to listen on port 1, so the client produces a real refusal. The table uses
  // fixed texts; this test fails if the wording of the real client stops matching the
  // classification.
  c.baseURL = "http://127.0.0.1:1";
  auto out = generate(c, kBg, "m", "u", "s");
  ASSERT_FALSE(out);
  EXPECT_EQ(formatLLMError(out.error(), c).status, 503);
  EXPECT_TRUE(isTransient(out.error()));
  // A connection that ends early.
  FakeProvider fake;
  fake.enqueue(Reply::hangUp());
  out = generate(fake.config("deepseek"), kBg, "m", "u", "s");
  ASSERT_FALSE(out);
  // c serves for the formatting here too, as it names the same provider as the configuration used
  // in the call.
  EXPECT_EQ(formatLLMError(out.error(), c).status, 503) << out.error().text();
  EXPECT_TRUE(isTransient(out.error()));
}

TEST(LlmErrors, ProviderLabels) {
  EXPECT_EQ(providerLabel("gemini"), "Gemini");
  EXPECT_EQ(providerLabel("deepseek"), "DeepSeek");
  EXPECT_EQ(providerLabel("openai-compatible"), "OpenAI 兼容模型");
  // The comparison is exact: "Gemini" with a capital is an unknown name and gets the label of the
  // compatible providers.
  EXPECT_EQ(providerLabel("Gemini"), "OpenAI 兼容模型");
}

TEST(LlmConnectionTest, ReplyTrimmedWhateverItSays) {
  FakeProvider fake;
  fake.enqueue(Reply::openAI("  不是OK  \n"));
  Server server("", fake.config("deepseek"));
  Overrides o;
  // With empty overrides the held configuration is tested as it stands. Spaces and line end are
  // cut from the answer, but any wording counts as success, even one that says it is not OK.
  auto r = testConnection(server.config(), kBg, o);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(*r, "不是OK");
  auto body = fake.lastRequest().json();
  // The check uses the fast model, as the next test confirms with "g-fast".
  EXPECT_EQ(body["model"], "fake-fast");
  EXPECT_EQ(body["messages"][0]["content"], "你是连通性检查，只回复 OK，不要解释。");
  EXPECT_EQ(body["messages"][1]["content"], "只回复两个字母：OK");
}

TEST(LlmConnectionTest, OverridesAreLaidOverTheHeldConfiguration) {
  FakeProvider fake;
  fake.enqueue(Reply::gemini("OK"));
  Config held = fake.config("deepseek");
  Server server("", held);
  Overrides o;
  o.provider = "gemini";
  // The spaces around the key and the slash after the address are there on purpose: the request
  // must carry "new-key" and a path with a single slash.
  o.apiKey = " new-key ";
  o.baseURL = fake.baseURL() + "/";
  o.fastModel = "g-fast";
  auto r = testConnection(server.config(), kBg, o);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(*r, "OK");
  auto req = fake.lastRequest();
  EXPECT_EQ(req.path, "/v1beta/models/g-fast:generateContent");
  EXPECT_EQ(req.headers.value("x-goog-api-key"), "new-key");
  // Nothing was saved.
  EXPECT_EQ(server.config().provider, "deepseek");
}

TEST(LlmConnectionTest, IncompleteSettingsSendNothing) {
  FakeProvider fake;
  Server server("", fake.config("deepseek"));
  Overrides o;
  o.provider = "gemini"; // switching empties the key
  // The held key belongs to the other provider and must not go to Gemini, so the call fails before
  // a request is made, which the count of 0 confirms.
  auto r = testConnection(server.config(), kBg, o);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "配置不完整：请检查 GEMINI_API_KEY 与服务地址/模型");
  EXPECT_EQ(fake.requestCount(), 0u);
}

TEST(LlmConnectionTest, CallFailureIsReturnedUnchanged) {
  FakeProvider fake;
  fake.enqueue(Reply::status(401, "bad key"));
  Server server("", fake.config("deepseek"));
  auto r = testConnection(server.config(), kBg, Overrides{});
  ASSERT_FALSE(r);
  // The raw provider text comes back, not the user's wording from formatLLMError, so a caller can
  // still classify the error.
  EXPECT_EQ(r.error().text(), "HTTP 401: bad key");
}

} // namespace
} // namespace quor::service::llm
