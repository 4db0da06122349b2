// Provider requests against the fake provider: the wire format of each
// protocol as captured, and the decoding of answers with its exact failure texts.

#include "fakes/fake_provider.hpp"
#include "service/llm/errors.hpp"
#include "service/llm/provider.hpp"
#include "support/test_support.hpp"
#include "json/reader.hpp"

#include <gtest/gtest.h>

namespace quor::service::llm {
namespace {

using test::FakeProvider;
using test::Reply;
using namespace std::chrono_literals;

// The design asks for about 100 ms; the bound leaves room for sanitizers and a loaded
// machine (bench/llm_stream_bench measures the real figure).
constexpr std::int64_t kPromptMs = 250;

const net::Context kBg = net::Context::background();

json::Json messagesOf(const test::RecordedRequest &r) {
  return r.json()["messages"];
}

// ---- chat completions: the request ----

TEST(LlmProviderWire, OpenAIRequestAsSent) {
  FakeProvider fake;
  fake.enqueue(Reply::openAI("好的"));
  Config c = fake.config("openai-compatible");
  // The base address ends in its version, and the client adds only "/chat/completions" to it.
  c.baseURL = fake.baseURL() + "/v1";
  auto out = generate(c, kBg, "m-1", "用户<问题>", "系统&提示");
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_EQ(*out, "好的");

  auto r = fake.lastRequest();
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/v1/chat/completions");
  EXPECT_EQ(r.query, "");
  EXPECT_EQ(r.headers.value("Content-Type"), "application/json");
  EXPECT_EQ(r.headers.value("Authorization"), "Bearer test-key");
  EXPECT_FALSE(r.headers.has("x-goog-api-key"));
  // An ordinary call must not ask for an event stream; StreamFlagSetsStreamAndAccept covers the
  // other case.
  EXPECT_NE(r.headers.value("Accept"), "text/event-stream");
  // The wire escaping of "<", ">" and "&" in the body.
  EXPECT_NE(r.body.find("\\u003c"), std::string::npos);
  // The search text is a backslash followed by u0026, looked for in the raw bytes. r.json()
  // decodes the escapes again, which is why the messages below equal the original prompts.
  EXPECT_NE(r.body.find("\\u0026"), std::string::npos);
  auto body = r.json();
  EXPECT_EQ(body["model"], "m-1");
  EXPECT_EQ(body["stream"], false);
  ASSERT_EQ(body["messages"].size(), 2u);
  EXPECT_EQ(body["messages"][0]["role"], "system");
  EXPECT_EQ(body["messages"][0]["content"], "系统&提示");
  EXPECT_EQ(body["messages"][1]["role"], "user");
  EXPECT_EQ(body["messages"][1]["content"], "用户<问题>");
  // Settings that are not used are left out of the body altogether, not sent as null or as empty
  // text.
  EXPECT_FALSE(body.contains("thinking"));
  EXPECT_FALSE(body.contains("reasoning_effort"));
  EXPECT_FALSE(body.contains("response_format"));
}

TEST(LlmProviderWire, OpenAIURLForms) {
  Config c;
  c.provider = "openai-compatible";
  c.baseURL = "https://relay.example/v1//";
  // openAIRequest only builds the request, so these invented addresses are never contacted.
  // Trailing slashes are dropped first, however many there are; a base that already ends in
  // "/chat/completions" is then used as it is.
  EXPECT_EQ(openAIRequest(c, "m", "u", "", false)->url,
            "https://relay.example/v1/chat/completions");
  c.baseURL = "https://relay.example/api/chat/completions";
  EXPECT_EQ(openAIRequest(c, "m", "u", "", false)->url,
            "https://relay.example/api/chat/completions");
  c.baseURL = "https://relay.example/api/chat/completions/";
  EXPECT_EQ(openAIRequest(c, "m", "u", "", false)->url,
            "https://relay.example/api/chat/completions");
}

TEST(LlmProviderWire, EmptySystemPromptSendsOnlyTheUserMessage) {
  FakeProvider fake;
  fake.enqueue(Reply::openAI("x"));
  // The two empty prompts are treated differently: the empty system prompt loses its message, and
  // the empty user prompt is still sent.
  ASSERT_TRUE(generate(fake.config(), kBg, "m", "", ""));
  auto msgs = messagesOf(fake.lastRequest());
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0]["role"], "user");
  EXPECT_EQ(msgs[0]["content"], "");
}

TEST(LlmProviderWire, NoKeyNoAuthorization) {
  FakeProvider fake;
  fake.enqueue(Reply::openAI("x"));
  Config c = fake.config();
  c.apiKey.clear();
  ASSERT_TRUE(generate(c, kBg, "m", "u", "s"));
  // Without a key there must be no header at all, rather than a "Bearer" with nothing after it.
  EXPECT_FALSE(fake.lastRequest().headers.has("Authorization"));
}

// In a row, nullopt means that the member must be missing from the body.
TEST(LlmProviderWire, ThinkingAndReasoningMembers) {
  struct Row {
    std::string provider, thinking, reasoning;
    std::optional<std::string> wantThinking, wantEffort;
  };
  // An empty thinking setting becomes "disabled" for deepseek and is left out for the others,
  // while "enabled" and "disabled" pass through for both and "auto" leaves the member out. For the
  // effort, "low", "high" and "max" are sent as written and "medium" is left out. The two settings
  // do not affect each other, as the row with deepseek and "low" shows.
  std::vector<Row> rows = {
      {"deepseek", "", "", "disabled", std::nullopt},
      {"deepseek", "disabled", "", "disabled", std::nullopt},
      {"deepseek", "enabled", "", "enabled", std::nullopt},
      {"deepseek", "auto", "", std::nullopt, std::nullopt},
      {"openai-compatible", "", "", std::nullopt, std::nullopt},
      {"openai-compatible", "enabled", "", "enabled", std::nullopt},
      {"openai-compatible", "disabled", "", "disabled", std::nullopt},
      {"openai-compatible", "", "medium", std::nullopt, std::nullopt},
      {"openai-compatible", "", "max", std::nullopt, "max"},
      {"deepseek", "", "low", "disabled", "low"},
      {"something-else", "", "high", std::nullopt, "high"},
  };
  for (const auto &row : rows) {
    Config c;
    c.provider = row.provider;
    c.baseURL = "http://127.0.0.1:1";
    c.thinking = row.thinking;
    c.reasoning = row.reasoning;
    auto req = openAIRequest(c, "m", "u", "s", false);
    ASSERT_TRUE(req);
    auto body = json::parseFirstValue(req->body);
    ASSERT_TRUE(body);
    SCOPED_TRACE(row.provider + "/" + row.thinking + "/" + row.reasoning);
    if (row.wantThinking)
      EXPECT_EQ((*body)["thinking"], (json::Json{{"type", *row.wantThinking}}));
    else
      EXPECT_FALSE(body->contains("thinking"));
    if (row.wantEffort)
      EXPECT_EQ((*body)["reasoning_effort"], *row.wantEffort);
    else
      EXPECT_FALSE(body->contains("reasoning_effort"));
  }
}

TEST(LlmProviderWire, StreamFlagSetsStreamAndAccept) {
  Config c;
  c.provider = "deepseek";
  c.baseURL = "https://api.example";
  c.apiKey = "k";
  // The last argument controls two things that belong together, the "stream" member of the body
  // and the Accept header.
  auto req = openAIRequest(c, "m", "u", "s", true);
  ASSERT_TRUE(req);
  EXPECT_EQ(req->headers.value("Accept"), "text/event-stream");
  EXPECT_EQ((*json::parseFirstValue(req->body))["stream"], true);
}

TEST(LlmProviderWire, MissingBaseURLIsAnApiError400) {
  Config c;
  c.provider = "openai-compatible";
  // With its slashes dropped this base is empty, so it counts as missing. The error is of kind Api
  // and not Provider, because no provider was asked.
  c.baseURL = "///";
  auto out = generate(c, kBg, "m", "u", "s");
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().kind, ErrorKind::Api);
  EXPECT_EQ(out.error().status, 400);
  EXPECT_EQ(out.error().text(),
            "未配置 LLM_BASE_URL / OPENAI_BASE_URL，无法使用 OpenAI 兼容接入。");
}

TEST(LlmProviderWire, KeyWithLineBreakIsNeverSent) {
  FakeProvider fake;
  for (std::string provider : {"deepseek", "gemini", "openai-compatible"}) {
    Config c = fake.config(provider);
    // A line break in a header value would end that header and start another, so the key is
    // refused before anything is sent. The error names the variable the key comes from, so the
    // user can correct it, and must not contain the key itself.
    c.apiKey = "sk-abc\r\ndef";
    auto out = generate(c, kBg, "m", "u", "s");
    ASSERT_FALSE(out);
    EXPECT_NE(out.error().text().find("换行"), std::string::npos);
    EXPECT_NE(out.error().text().find(c.keyEnv), std::string::npos);
    EXPECT_EQ(out.error().text().find("sk-abc"), std::string::npos);
  }
  // Counted after the loop, so it holds for all three providers.
  EXPECT_EQ(fake.requestCount(), 0u);
}

// ---- chat completions: the answer ----

TEST(LlmProviderDecode, OpenAIAnswers) {
  FakeProvider fake;
  Config c = fake.config("deepseek");
  // Queues one reply and makes the one call that uses it up, so replies and calls stay in step
  // through the test.
  auto ask = [&](Reply r) {
    fake.enqueue(std::move(r));
    return generate(c, kBg, "m", "u", "s");
  };
  // Empty message content, non-empty text: the text.
  auto out =
      ask(Reply::status(200, R"({"choices":[{"message":{"content":""},"text":"from text"}]})"));
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, "from text");
  // "error": null with one choice: the content.
  out = ask(Reply::status(200, R"({"error":null,"choices":[{"message":{"content":"ok"}}]})"));
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, "ok");
  // Member names in other letter case are read.
  out = ask(Reply::status(200, R"({"Choices":[{"Message":{"Content":"cased"}}]})"));
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, "cased");
  // Both empty: the empty text, no failure.
  out = ask(Reply::status(200, R"({"choices":[{"message":{}}]})"));
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, "");
  // Only the first choice counts.
  out = ask(Reply::status(
      200, R"({"choices":[{"message":{"content":"one"}},{"message":{"content":"two"}}]})"));
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, "one");
  // An error object fails with its message, even an empty one.
  out = ask(Reply::status(
      200, R"({"error":{"message":"bad things"},"choices":[{"message":{"content":"x"}}]})"));
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().text(), "bad things");
  out = ask(Reply::status(200, R"({"error":{}})"));
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().text(), "");
  // No choices.
  out = ask(Reply::status(200, R"({"choices":[]})"));
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().text(), "模型返回为空（choices 缺失）");
  // A missing "choices" member gives the same text as an empty list.
  out = ask(Reply::status(200, R"({"id":"x"})"));
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().text(), "模型返回为空（choices 缺失）");
}

TEST(LlmProviderDecode, OpenAIUndecodableAnswers) {
  FakeProvider fake;
  Config c = fake.config("deepseek");
  // The text is trimmed before it is clipped: "<html>" takes 6 of the 300 characters and leaves
  // room for 294 of the 400 letters, so the closing tag is lost.
  std::string prose = "  <html>" + std::string(400, 'z') + "</html>  ";
  fake.enqueue(Reply::status(200, prose, "text/html"));
  auto out = generate(c, kBg, "m", "u", "s");
  ASSERT_FALSE(out);
  // t refers to the error inside out, so it must not be used after out is assigned again further
  // down.
  const std::string &t = out.error().text();
  EXPECT_TRUE(t.starts_with("无法解析模型响应：")) << t;
  // The body clipped to 300 characters with "…".
  EXPECT_TRUE(t.ends_with("；<html>" + std::string(294, 'z') + "…")) << t;

  // The wrong shape is a decoding failure too.
  fake.enqueue(Reply::status(200, R"({"choices":"none"})"));
  out = generate(c, kBg, "m", "u", "s");
  ASSERT_FALSE(out);
  EXPECT_TRUE(out.error().text().starts_with("无法解析模型响应：")) << out.error().text();
  // The first value alone would be a good answer. The body must be one JSON value with nothing but
  // white space around it, so the extra word makes it undecodable.
  fake.enqueue(Reply::status(200, R"({"choices":[{"message":{"content":"x"}}]} trailing)"));
  out = generate(c, kBg, "m", "u", "s");
  ASSERT_FALSE(out);
  EXPECT_TRUE(out.error().text().starts_with("无法解析模型响应：")) << out.error().text();
}

TEST(LlmProviderDecode, RefusalIsAnLlmError) {
  FakeProvider fake;
  fake.enqueue(Reply::status(401, R"({"error":{"message":"invalid key"}})"));
  auto out = generate(fake.config("deepseek"), kBg, "m", "u", "s");
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().kind, ErrorKind::Provider);
  EXPECT_EQ(out.error().status, 401);
  // The body is kept exactly as received, and text() puts "HTTP", the status and a colon before
  // it.
  EXPECT_EQ(out.error().body, R"({"error":{"message":"invalid key"}})");
  EXPECT_EQ(out.error().text(), R"(HTTP 401: {"error":{"message":"invalid key"}})");
  EXPECT_EQ(llmError(503, "busy").text(), "HTTP 503: busy");
}

TEST(LlmProviderDecode, RedirectIsARefusalNotFollowed) {
  FakeProvider fake;
  // Status 307 tells a client to repeat the same method and body at the new address, so following
  // it would send the prompt a second time.
  fake.enqueue(Reply::status(307).header("Location", fake.baseURL() + "/elsewhere"));
  auto out = generate(fake.config("deepseek"), kBg, "m", "u", "s");
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().kind, ErrorKind::Provider);
  EXPECT_EQ(out.error().status, 307);
  EXPECT_EQ(fake.requestCount(), 1u); // the key and the prompt went nowhere else
}

TEST(LlmProviderDecode, CallLongerThanTimeoutFailsWithTheDeadline) {
  FakeProvider fake;
  fake.enqueue(Reply::openAI("late").after(2s));
  Config c = fake.config("deepseek");
  // The reply is held back for two seconds, ten times this limit. With the margin of 250 ms the
  // call has to return in under 450 ms.
  c.timeout = 200ms;
  auto start = net::Clock::now();
  auto out = generate(c, kBg, "m", "u", "s");
  auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(net::Clock::now() - start).count();
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().text(), "context deadline exceeded");
  EXPECT_LT(ms, 200 + kPromptMs);
  EXPECT_EQ(formatLLMError(out.error(), c).status, 503);
  // The user sees the same 503 as for a network failure, but a call that used up its time is not
  // classed as transient.
  EXPECT_FALSE(isTransient(out.error()));
}

TEST(LlmProviderDecode, CallerCancellationIsReturnedUnchanged) {
  FakeProvider fake;
  fake.enqueue(Reply::silence());
  auto ctx = kBg.withCancel();
  // generate blocks this thread, so the cancellation comes from another. It waits until the
  // request has arrived; an earlier cancel could end the call before there was a connection to
  // close.
  std::thread t([&] {
    fake.waitForRequests(1);
    ctx.cancel();
  });
  auto out = generate(fake.config("gemini"), ctx, "m", "u", "s");
  // The join comes before the first assertion: ASSERT_FALSE returns from the test when it fails,
  // and destroying a thread that is still joinable ends the whole program.
  t.join();
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().text(), "context canceled");
  // Returning early is not enough: the client must also close its connection, or the provider
  // would go on working for nobody.
  EXPECT_TRUE(fake.waitClientClosed(1, 2s));
}

// ---- Gemini ----

TEST(LlmProviderWire, GeminiRequestAsSent) {
  FakeProvider fake;
  // Unsets the variable for this test, so that the default version "v1beta" is used whatever the
  // machine has set.
  test::ScopedEnv env{{"GEMINI_API_VERSION", std::nullopt}};
  fake.enqueue(Reply::gemini("你好"));
  Config c = fake.config("gemini");
  // The last argument turns on JSON mode, which adds "generationConfig" to the body.
  auto out = generateMode(c, kBg, "gemini-x", "用户", "系统", true);
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_EQ(*out, "你好");
  auto r = fake.lastRequest();
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/v1beta/models/gemini-x:generateContent");
  EXPECT_EQ(r.query, "");
  EXPECT_EQ(r.headers.value("x-goog-api-key"), "test-key");
  EXPECT_FALSE(r.headers.has("Authorization"));
  // The key travels in its header alone. In the address it could end up in the logs of servers and
  // proxies on the way.
  EXPECT_EQ(r.target.find("test-key"), std::string::npos);
  EXPECT_EQ(r.headers.value("Content-Type"), "application/json");
  auto body = r.json();
  EXPECT_EQ(body["contents"], json::Json::parse(R"([{"role":"user","parts":[{"text":"用户"}]}])"));
  EXPECT_EQ(body["systemInstruction"], json::Json::parse(R"({"parts":[{"text":"系统"}]})"));
  EXPECT_EQ(body["generationConfig"],
            json::Json::parse(R"({"responseMimeType":"application/json"})"));

  // JSON mode off, no system prompt: neither member.
  fake.enqueue(Reply::gemini("x"));
  ASSERT_TRUE(generate(c, kBg, "gemini-x", "u", ""));
  body = fake.lastRequest().json();
  EXPECT_FALSE(body.contains("systemInstruction"));
  EXPECT_FALSE(body.contains("generationConfig"));
}

TEST(LlmProviderWire, GeminiURLForms) {
  test::ScopedEnv env{{"GEMINI_API_VERSION", std::nullopt}};
  Config c;
  // A base that ends in "/v1" or "/v1beta" already names its version and gets no second one. "/v2"
  // is not recognised as a version, so the default is added after it.
  c.baseURL = "https://g.example/";
  EXPECT_EQ(geminiURL(c, "m", "generateContent"),
            "https://g.example/v1beta/models/m:generateContent");
  c.baseURL = "https://g.example/v1beta";
  EXPECT_EQ(geminiURL(c, "m", "generateContent"),
            "https://g.example/v1beta/models/m:generateContent");
  c.baseURL = "https://g.example/v1/";
  EXPECT_EQ(geminiURL(c, "m", "streamGenerateContent"),
            "https://g.example/v1/models/m:streamGenerateContent");
  c.baseURL = "https://g.example/v2";
  EXPECT_EQ(geminiURL(c, "m", "generateContent"),
            "https://g.example/v2/v1beta/models/m:generateContent");
  // The version is read on every call.
  env.set("GEMINI_API_VERSION", " v1alpha ");
  // The spaces around the value of the variable are trimmed before it goes into the address.
  EXPECT_EQ(geminiURL(c, "m", "generateContent"),
            "https://g.example/v2/v1alpha/models/m:generateContent");
  c.baseURL = "https://g.example/v1";
  // The variable is still set to "v1alpha" here: a version in the base address comes before it.
  EXPECT_EQ(geminiURL(c, "m", "generateContent"), "https://g.example/v1/models/m:generateContent");
}

TEST(LlmProviderWire, OnlyExactlyGeminiTakesTheGeminiPath) {
  FakeProvider fake;
  fake.enqueue(Reply::openAI("x"));
  // With a capital letter the name is just another compatible provider, in line with the label
  // that providerLabel gives it.
  Config c = fake.config("Gemini");
  ASSERT_TRUE(generate(c, kBg, "m", "u", "s"));
  EXPECT_EQ(fake.lastRequest().path, "/chat/completions");
}

TEST(LlmProviderDecode, GeminiAnswers) {
  // The texts of all parts of all candidates are joined in order, "a", "b" and "c". Chat
  // completions differ, as they use the first choice alone.
  EXPECT_EQ(*parseGeminiText(R"({"candidates":[{"content":{"parts":[{"text":"a"},{"text":"b"}]}},
                                              {"content":{"parts":[{"text":"c"}]}}]})"),
            "abc");
  // An answer without candidates is an empty text and no failure, whereas chat completions without
  // choices fail.
  EXPECT_EQ(*parseGeminiText(R"({"candidates":[]})"), "");
  EXPECT_EQ(*parseGeminiText(R"({})"), "");
  // An error object with an empty message is ignored here and the candidates are read; in chat
  // completions an error object fails even without a message.
  EXPECT_EQ(*parseGeminiText(
                R"({"error":{"message":""},"candidates":[{"content":{"parts":[{"text":"ok"}]}}]})"),
            "ok");
  auto bad = parseGeminiText(
      R"({"error":{"code":400,"message":"API key not valid","status":"INVALID_ARGUMENT"}})");
  ASSERT_FALSE(bad);
  // Only the message is passed on; the code and the status word beside it are not part of the
  // text.
  EXPECT_EQ(bad.error().text(), "API key not valid");
  bad = parseGeminiText("not json");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().text().starts_with("无法解析 Gemini 响应：")) << bad.error().text();
}

TEST(LlmProviderDecode, GeminiRefusalAndCutBody) {
  FakeProvider fake;
  Config c = fake.config("gemini");
  fake.enqueue(Reply::status(
      400, R"({"error":{"status":"INVALID_ARGUMENT","details":[{"reason":"API_KEY_INVALID"}]}})"));
  auto out = generate(c, kBg, "m", "u", "s");
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().status, 400);
  EXPECT_TRUE(out.error().text().starts_with("HTTP 400: "));
  // A cut body is not reported as a read failure: the bytes read are decoded.
  fake.enqueue(Reply::status(200, R"({"candidates":[)").cut());
  // The fragment that arrived ends inside the list, so it cannot be parsed, and the failure names
  // the decoding and not the connection.
  out = generate(c, kBg, "m", "u", "s");
  ASSERT_FALSE(out);
  EXPECT_TRUE(out.error().text().starts_with("无法解析 Gemini 响应：")) << out.error().text();
}

} // namespace
} // namespace quor::service::llm
