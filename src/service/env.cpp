/*
 * Builds the model configuration from environment variables, after optional ".env" files have
 * filled the gaps. loadDotEnv writes into the process environment itself, so it has to run before
 * loadConfig for its values to count. loadConfig settles the provider first, because the default
 * model, key, address and the configured flag all depend on it, and reads the remaining limits and
 * modes last.
 */
#include "service/env.hpp"

#include "core/environment.hpp"
#include "core/path.hpp"
#include "text/utf8.hpp"

#include <charconv>
#include <fstream>

namespace quor::service {

namespace {

constexpr std::size_t kMaxDotEnvLine = 64 * 1024; // bytes, line break included

// Takes off all leading and trailing quotes of both kinds without pairing them, so both "'a'" and
// 'a" come out as a.
std::string_view stripQuotes(std::string_view v) {
  while (!v.empty() && (v.front() == '"' || v.front() == '\''))
    v.remove_prefix(1);
  while (!v.empty() && (v.back() == '"' || v.back() == '\''))
    v.remove_suffix(1);
  return v;
}

std::string lower(std::string_view s) {
  return text::toLower(s);
}

} // namespace

std::string envRaw(std::string_view name) {
  return getEnv(name);
}

void loadDotEnv(const std::string &path) {
  std::ifstream in(pathFromUtf8(path), std::ios::binary);
  if (!in)
    return;
  std::string line;
  while (true) {
    line.clear();
    bool ended = false;
    char c;
    while (in.get(c)) {
      line.push_back(c);
      if (c == '\n') {
        ended = true;
        break;
      }
      if (line.size() >= kMaxDotEnvLine)
        return; // a line this long ends the reading of the file
    }
    // Nothing was read and no line feed was seen, so the file is over. A last line without a line
    // feed passes here and ends the loop after it is handled.
    if (line.empty() && !ended)
      return;
    std::string_view l = text::trimSpace(line);
    if (!l.empty() && l.front() != '#') {
      auto eq = l.find('=');
      if (eq != std::string_view::npos) {
        std::string name(text::trimSpace(l.substr(0, eq)));
        std::string value(stripQuotes(text::trimSpace(l.substr(eq + 1))));
        // Variables that already hold a value win, which also gives ".env" priority over "../.env"
        // in loadDotEnvNearby.
        if (!name.empty() && envRaw(name).empty())
          setEnv(name, value);
      }
    }
    if (!ended)
      return;
  }
}

void loadDotEnvNearby() {
  loadDotEnv(".env");
  loadDotEnv("../.env");
}

std::string envString(std::string_view name, std::string_view fallback) {
  std::string v(text::trimSpace(envRaw(name)));
  return v.empty() ? std::string(fallback) : v;
}

Duration envDuration(std::string_view name, Duration fallback) {
  std::string v = envString(name);
  long long ms = 0;
  // from_chars must consume the whole text, so "90s" and "1.5" give the fallback, as do overflow,
  // zero and negative numbers.
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), ms);
  if (v.empty() || ec != std::errc() || p != v.data() + v.size() || ms < 1)
    return fallback;
  return Duration(ms);
}

Config loadConfig() {
  Config c;
  std::string provider = lower(envString("LLM_PROVIDER"));
  // An unset or unknown provider name is inferred from what else is set: a Gemini key first, then
  // a DeepSeek key, then a base URL.
  if (provider != kOpenAICompatible && provider != kDeepSeek && provider != kGemini) {
    if (!envRaw("GEMINI_API_KEY").empty())
      provider = kGemini;
    else if (!envRaw("DEEPSEEK_API_KEY").empty())
      provider = kDeepSeek;
    else if (!envString("LLM_BASE_URL").empty() || !envString("OPENAI_BASE_URL").empty())
      provider = kOpenAICompatible;
    else
      provider = kGemini;
  }
  c.provider = provider;
  c.fastModel = text::pick({envString("LLM_MODEL_FAST"), envString("LLM_MODEL"),
                            envString("LLM_MODEL_SMART"), defaultModel(provider)});
  c.smartModel = text::pick({envString("LLM_MODEL_SMART"), c.fastModel});

  std::string key = text::pick({envString("LLM_API_KEY"), envString("OPENAI_API_KEY")});
  std::string baseURL = text::pick({envString("LLM_BASE_URL"), envString("OPENAI_BASE_URL")});
  // Holds for the OpenAI-compatible case, where an address is enough and the key may be empty; the
  // two branches below overwrite it.
  c.configured = !baseURL.empty();
  c.keyEnv = "LLM_API_KEY";
  if (provider == kGemini) {
    key = envRaw("GEMINI_API_KEY");
    baseURL = envString("GEMINI_BASE_URL", defaultBaseURL(provider));
    // The default address does not count here: without a key, only an explicitly set
    // GEMINI_BASE_URL makes Gemini configured.
    c.configured = !key.empty() || !envRaw("GEMINI_BASE_URL").empty();
    c.keyEnv = "GEMINI_API_KEY";
  } else if (provider == kDeepSeek) {
    key = envRaw("DEEPSEEK_API_KEY");
    baseURL = envString("DEEPSEEK_BASE_URL", defaultBaseURL(provider));
    c.configured = !key.empty();
    c.keyEnv = "DEEPSEEK_API_KEY";
  }
  c.apiKey = key;
  c.fallback = envString("LLM_FALLBACK_MODEL", c.smartModel);
  c.baseURL = std::string(text::trimTrailingSlashes(baseURL));
  c.timeout = envDuration("LLM_TIMEOUT_MS", Duration(90'000));
  c.streamIdle = envDuration("LLM_STREAM_IDLE_TIMEOUT_MS", Duration(30'000));
  c.thinking = lower(envString("LLM_THINKING"));
  c.reasoning = lower(envString("LLM_REASONING"));
  return c;
}

} // namespace quor::service
