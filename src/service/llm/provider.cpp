/*
 * Builds, sends and decodes one whole model call in either of two wire formats. generateMode sets
 * the deadline and picks the format; geminiGenerate and openAIGenerate then each build a request,
 * pass it through fetchAnswer, check the status and parse the body. The request builders return
 * errors as results, so a key with a line break stops the call before anything is sent. A non-2xx
 * answer becomes a Provider error with status and body, while a 2xx answer that cannot be used
 * becomes an internal error. The strict JSON decoder, wire::decodeOne, sits at the end.
 */
#include "service/llm/provider.hpp"

#include "service/env.hpp"
#include "service/llm/wire.hpp"
#include "text/utf8.hpp"
#include "json/scanner.hpp"
#include "json/writer.hpp"

namespace quor::service::llm {

namespace {

constexpr const char *kNoBaseURL =
    "未配置 LLM_BASE_URL / OPENAI_BASE_URL，无法使用 OpenAI 兼容接入。";

// A CR or LF would end the header line that carries the key, so both request builders test the key
// before setting headers.
bool hasLineBreak(std::string_view s) {
  return s.find_first_of("\r\n") != std::string_view::npos;
}

} // namespace

json::Json toJSON(const ChatMessage &m) {
  json::Json j = json::Json::object();
  j["role"] = m.role;
  j["content"] = m.content;
  return j;
}

Error llmError(int status, std::string body) {
  // The text is built while body is still whole; only then is body moved. formatLLMError and
  // isTransient look for the status in this prefix.
  std::string message = "HTTP " + std::to_string(status) + ": " + body;
  return providerError(status, std::move(message), std::move(body));
}

Error keyLineBreakError(const Config &c) {
  std::string env = c.keyEnv.empty() ? keyEnvFor(c.provider) : c.keyEnv;
  return invalidError("API Key（" + env +
                      "）含有换行符（CR/LF），请求未发送。请在「设置 → 模型接入」重新填写 Key。");
}

Result<std::string> generateMode(const Config &c, const net::Context &ctx, std::string_view model,
                                 std::string_view user, std::string_view system, bool jsonMode) {
  net::Context call = ctx.withTimeout(c.timeout);
  Result<std::string> out = c.provider == kGemini
                                ? geminiGenerate(c, call, model, user, system, jsonMode)
                                : openAIGenerate(c, call, model, user, system);
  call.cancel(); // release the derived context
  return out;
}

Result<std::string> generate(const Config &c, const net::Context &ctx, std::string_view model,
                             std::string_view user, std::string_view system) {
  return generateMode(c, ctx, model, user, system, false);
}

// ---- chat completions ----

Result<net::HttpRequest> openAIRequest(const Config &c, std::string_view model,
                                       std::string_view user, std::string_view system,
                                       bool stream) {
  std::string url(text::trimTrailingSlashes(c.baseURL));
  if (url.empty())
    return fail(apiError(400, kNoBaseURL));
  // The base may be given with or without the endpoint path: "b/v1/" becomes
  // "b/v1/chat/completions", and "b/v1/chat/completions" stays as it is.
  if (!url.ends_with("/chat/completions"))
    url += "/chat/completions";
  if (hasLineBreak(c.apiKey))
    return fail(keyLineBreakError(c));

  json::Json messages = json::Json::array();
  if (!system.empty())
    messages.push_back(toJSON(ChatMessage{"system", std::string(system)}));
  messages.push_back(toJSON(ChatMessage{"user", std::string(user)}));

  json::Json body = json::Json::object();
  body["model"] = std::string(model);
  body["messages"] = std::move(messages);
  body["stream"] = stream;
  std::string thinking;
  // DeepSeek gets an explicit "disabled" when nothing is set, whereas other providers get the
  // member only for a recognised value. A value such as "auto" leaves it out for both.
  if (c.provider == kDeepSeek) {
    if (c.thinking.empty() || c.thinking == "disabled")
      thinking = "disabled";
    else if (c.thinking == "enabled")
      thinking = "enabled";
  } else if (c.thinking == "disabled" || c.thinking == "enabled") {
    thinking = c.thinking;
  }
  if (!thinking.empty())
    body["thinking"] = json::Json{{"type", thinking}};
  if (c.reasoning == "low" || c.reasoning == "high" || c.reasoning == "max")
    body["reasoning_effort"] = c.reasoning;

  net::HttpRequest req;
  req.method = "POST";
  req.url = std::move(url);
  req.body = json::encode(body);
  req.headers.set("Content-Type", "application/json");
  if (stream)
    req.headers.set("Accept", "text/event-stream");
  // Without a key the header is left out altogether, which suits compatible servers that need
  // none.
  if (!c.apiKey.empty())
    req.headers.set("Authorization", "Bearer " + c.apiKey);
  return req;
}

Result<std::string> parseOpenAIText(std::string_view body) {
  wire::Answer answer;
  if (auto r = wire::decodeInto(body, answer); !r)
    return fail(
        internalError("无法解析模型响应：" + r.error().message + "；" + text::clip(body, 300)));
  // An error object fails the call even when its message is empty; parseGeminiText instead carries
  // on in that case.
  if (answer.error)
    return fail(internalError(answer.error->message));
  if (answer.choices.empty())
    return fail(internalError("模型返回为空（choices 缺失）"));
  const wire::Choice &first = answer.choices.front();
  // With both members empty the result is a successful empty string, so callers cannot take
  // success as proof of text.
  return !first.message.content.empty() ? first.message.content : first.text;
}

namespace {

// Sends a built request and takes its answer up to the answer limit.
Result<net::HttpResponse> fetchAnswer(const net::Context &ctx, Result<net::HttpRequest> req) {
  // A request that failed to build arrives here as its error and goes straight back, before any
  // network use.
  if (!req)
    return fail(req.error());
  net::FetchOptions options;
  options.bodyLimit = kAnswerLimit;
  return net::fetch(ctx, *req, options);
}

} // namespace

Result<std::string> openAIGenerate(const Config &c, const net::Context &ctx, std::string_view model,
                                   std::string_view user, std::string_view system) {
  auto resp = fetchAnswer(ctx, openAIRequest(c, model, user, system, false));
  if (!resp)
    return fail(resp.error());
  // Checked before the status, so a body cut off midway is reported as the read failure and never
  // parsed or quoted as the provider's refusal.
  if (resp->readError)
    return fail(*resp->readError);
  if (resp->status < 200 || resp->status > 299)
    return fail(llmError(resp->status, std::move(resp->body)));
  return parseOpenAIText(resp->body);
}

// ---- Gemini ----

std::string geminiURL(const Config &c, std::string_view model, std::string_view method) {
  std::string base(text::trimTrailingSlashes(c.baseURL));
  std::string version = envString("GEMINI_API_VERSION", "v1beta");
  std::string url = base;
  // Base "b" with the default version gives "b/v1beta/models/m:generateContent"; base "b/v1" gives
  // "b/v1/models/m:generateContent" even if the variable names another version.
  if (base.ends_with("/v1beta") || base.ends_with("/v1"))
    url += "/models/";
  else
    url += "/" + version + "/models/";
  url += model;
  url += ":";
  url += method;
  return url;
}

json::Json geminiBody(std::string_view user, std::string_view system, bool jsonMode) {
  json::Json body = json::Json::object();
  json::Json part = json::Json::object();
  part["text"] = std::string(user);
  json::Json content = json::Json::object();
  content["role"] = "user";
  content["parts"] = json::Json::array({part});
  body["contents"] = json::Json::array({content});
  if (!system.empty()) {
    json::Json sysPart = json::Json::object();
    sysPart["text"] = std::string(system);
    json::Json instruction = json::Json::object();
    instruction["parts"] = json::Json::array({sysPart});
    body["systemInstruction"] = std::move(instruction);
  }
  if (jsonMode) {
    json::Json gen = json::Json::object();
    gen["responseMimeType"] = "application/json";
    body["generationConfig"] = std::move(gen);
  }
  return body;
}

Result<net::HttpRequest> geminiRequest(const Config &c, std::string_view model,
                                       std::string_view user, std::string_view system,
                                       bool jsonMode, bool stream) {
  if (hasLineBreak(c.apiKey))
    return fail(keyLineBreakError(c));
  net::HttpRequest req;
  req.method = "POST";
  req.url = geminiURL(c, model, stream ? "streamGenerateContent" : "generateContent");
  // geminiURL adds no query, so this one can start with "?"; it asks for server-sent events,
  // matching the Accept header below.
  if (stream)
    req.url += "?alt=sse";
  req.body = json::encode(geminiBody(user, system, jsonMode));
  req.headers.set("Content-Type", "application/json");
  if (stream)
    req.headers.set("Accept", "text/event-stream");
  if (!c.apiKey.empty())
    req.headers.set("x-goog-api-key", c.apiKey);
  return req;
}

Result<std::string> parseGeminiText(std::string_view body) {
  wire::Answer answer;
  if (auto r = wire::decodeInto(body, answer); !r)
    return fail(internalError("无法解析 Gemini 响应：" + r.error().message));
  if (answer.error && !answer.error->message.empty())
    return fail(internalError(answer.error->message));
  std::string out;
  // Text of all parts of all candidates is joined in order without separators, "ab" and "c" giving
  // "abc". No candidates gives a successful empty string, where parseOpenAIText fails on missing
  // choices.
  for (const auto &candidate : answer.candidates)
    for (const auto &part : candidate.content.parts)
      out += part.text;
  return out;
}

Result<std::string> geminiGenerate(const Config &c, const net::Context &ctx, std::string_view model,
                                   std::string_view user, std::string_view system, bool jsonMode) {
  auto resp = fetchAnswer(ctx, geminiRequest(c, model, user, system, jsonMode, false));
  if (!resp)
    return fail(resp.error());
  // A read failure is not reported here: the bytes read so far are used.
  if (resp->status < 200 || resp->status > 299)
    return fail(llmError(resp->status, std::move(resp->body)));
  return parseGeminiText(resp->body);
}

// ---- the strict decoder ----

Result<json::Json> wire::decodeOne(std::string_view text) {
  // The scan finds where the first value ends so that the tail can be checked. In {"a":1} x the
  // value ends at offset 7, the blank there is skipped and the x at offset 8 fails the call.
  json::ScanResult scan = json::scanFirstValue(text);
  if (scan.status == json::ScanStatus::Empty)
    return fail(invalidError("JSON 文本为空"));
  if (scan.status == json::ScanStatus::Ok) {
    for (std::size_t i = scan.span.end; i < text.size(); ++i) {
      char c = text[i];
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
        return fail(invalidError("JSON 值之后有多余内容（偏移 " + std::to_string(i) + " 处）"));
    }
  }
  // Other scan results skip the tail check and are left to this parser, which runs on the same
  // text.
  return json::parseFirstValue(text);
}

} // namespace quor::service::llm
