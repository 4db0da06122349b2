/*
 * Holds the expected texts and a fixture that runs the speech service in-process on a loopback
 * port. A test derives from SpeechService, calls pointAt() with its fake, then sends passages with
 * speak() or speakRaw() and reads the raw answer. The audio and voice list caches are shared by
 * the whole process, so the fixture empties them before a test starts.
 */
#pragma once
// What the speech tests share: the user-facing texts they expect, and a service with its
// real route table on a loopback port, pointed at a fake speech service.

#include "fakes/fake_speech.hpp"
#include "service/server.hpp"
#include "service/tts/tts_cache.hpp"
#include "service/tts/voice_list_cache.hpp"
#include "support/json_answer.hpp"
#include "support/raw_http.hpp"
#include "support/test_server.hpp"
#include "support/test_support.hpp"
#include "json/reader.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quor::ttstest {

const std::string kEmpty = "待合成文本为空。";
const std::string kTooLong = "单段文本超过 2000 字，请拆分后再朗读。";
const std::string kNoVoice = "尚未选择音色：请在设置中填写默认音色，或在围读台选择。";
const std::string kNoKey = "未配置 MOSS_API_KEY，请在「设置 → 语音合成」中填写。";
// A prefix: the transport's own reason follows the colon.
const std::string kUnreachable = "连接 MOSS 语音服务超时或失败：";
const std::string kEmptyAudio = "MOSS 语音合成返回了空音频，请稍后重试。";
const std::string kBadKey = "MOSS_API_KEY 无效或无语音合成权限，请检查密钥与账号权限。";
const std::string kBadVoice =
    "音色 ID 无效（Unknown VOICE_ID: v-9），请在围读台重新选择音色，或更新默认音色。";
const std::string kVoiceGone = "所选音色不可用（voice_not_found），请重新选择或更新默认音色。";
const std::string kTooMany = "MOSS 语音合成请求过于频繁或额度不足，请稍后再试。";
const std::string kFailed500 = "MOSS 语音合成失败（HTTP 500）：engine crashed";
// The form without detail, expected when the error body yields no usable message.
const std::string kFailed500Bare = "MOSS 语音合成失败（HTTP 500）";
const std::string kFailed503 = "MOSS 语音合成失败（HTTP 503）";
const std::string kFailed400 = "MOSS 语音合成失败（HTTP 400）：input too short";
const std::string kFailed404 = "MOSS 语音合成失败（HTTP 404）：model missing";
// The voice list words a missing key differently from synthesis, so the two constants are not
// interchangeable.
const std::string kVoicesNoKey = "未配置 MOSS_API_KEY：请在设置 → 语音合成中填写，或在 .env 配置。";
const std::string kNoAccountVoice = "账号没有可用音色，请先在 MOSS 控制台创建音色";
const std::string kBadJSON = "请求体不是合法 JSON：";

// A loopback port with nothing listening on it.
inline std::uint16_t closedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still zero from the initialiser, so bind picks a free one and getsockname reads it
  // back. Closing the socket then leaves a number that refuses connections.
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

inline json::Json parse(const std::string &body) {
  auto v = json::parseFirstValue(body);
  // Text that does not parse becomes a JSON string holding that text, so a failed comparison
  // prints what was really answered.
  return v ? *v : json::Json("<not JSON: " + body + ">");
}

inline std::string encodeBody(const json::Json &body) {
  return body.dump();
}

// The service with no speech variables in the environment, its caches empty, pointed at
// `fake` with a default voice.
class SpeechService : public ::testing::Test {
protected:
  // env_ is declared before server_, so the variables are already gone when the service is built
  // and a developer's own settings cannot leak in.
  SpeechService()
      : env_({{"MOSS_API_KEY", std::nullopt},
              {"MOSS_BASE_URL", std::nullopt},
              {"MOSS_TTS_MODEL", std::nullopt},
              {"MOSS_VOICE_ID", std::nullopt},
              {"MOSS_TTS_LANGUAGE", std::nullopt}}),
        server_("", service::Config{}), http_(server_.handler()) {
    service::audioCache().clear();
    service::voiceLists().clear();
  }

  void pointAt(const test::FakeSpeech &fake, std::string defaultVoice = "v-default") {
    service::TTSOverrides o;
    o.baseURL = fake.baseURL();
    o.apiKey = fake.apiKey();
    // An empty field would leave the current voice in place, hence the blank.
    o.voiceId = defaultVoice.empty() ? " " : defaultVoice; // blanks clear the default voice
    server_.updateTTS(o);
  }

  // Sends the body untouched, which allows broken JSON.
  test::RawResponse speakRaw(const std::string &rawBody) {
    return test::rawRequest(http_.port(), "POST", "/api/quorvel/tts",
                            {"Content-Type: application/json"}, rawBody);
  }
  test::RawResponse speak(std::string_view text, std::string_view voiceId = "") {
    json::Json body = json::Json::object();
    body["text"] = std::string(text);
    // An empty voice leaves the key out altogether, as a client without a choice would.
    if (!voiceId.empty())
      body["voiceId"] = std::string(voiceId);
    return speakRaw(encodeBody(body));
  }
  // The query is given without its question mark.
  test::RawResponse voices(const std::string &query = "") {
    return test::rawRequest(http_.port(), "GET",
                            "/api/quorvel/tts/voices" + (query.empty() ? "" : "?" + query));
  }

  test::ScopedEnv env_;
  service::Server server_;
  test::TestServer http_;
};

} // namespace quor::ttstest
