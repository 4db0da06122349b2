// Every transport failure an author can meet, from the real HTTP client against servers
// on loopback that fail that way, reaches the author as the same model message on every
// system: the client words each failure from curl's result code, never from the
// system's or the TLS library's own texts.

#include "net/http_client.hpp"
#include "service/llm/errors.hpp"
#include "support/faulty_upstream.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace quor {
namespace {

using namespace std::chrono_literals;
using test::FaultyUpstream;
using test::UpstreamFault;

const std::string kNet = "DeepSeek 网络连接失败或服务暂时不可用。请检查网络、代理或中转站后重试。";

struct Row {
  std::string name;
  std::optional<UpstreamFault> fault; // none: nothing listens on the port
  std::string scheme;
  bool viaProxy; // the fault is the proxy's; the endpoint is a name nobody resolves
  int status;
  std::string message;
  bool transient;
};

TEST(TransportFailures, ClassifyAlikeOnEverySystem) {
  const std::vector<Row> rows = {
      {"endpoint refuses", std::nullopt, "http", false, 503, kNet, true},
      {"endpoint resets", UpstreamFault::Reset, "http", false, 503, kNet, true},
      {"endpoint hangs up", UpstreamFault::HangUp, "http", false, 503, kNet, true},
      {"endpoint stalls past the deadline", UpstreamFault::Stall, "http", false, 503, kNet, false},
      {"proxy refuses", std::nullopt, "http", true, 503, kNet, true},
      {"proxy refuses the tunnel", UpstreamFault::RefuseTunnel, "https", true, 503, kNet, true},
  };
  service::Config deepseek;
  deepseek.provider = "deepseek";
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    std::optional<FaultyUpstream> upstream;
    if (row.fault)
      upstream.emplace(*row.fault);
    std::string address =
        upstream ? upstream->address() : "127.0.0.1:" + std::to_string(test::closedPort());
    test::ScopedEnv env{{"no_proxy", std::nullopt}, {"NO_PROXY", std::nullopt}};
    std::string host = address;
    if (row.viaProxy) {
      env.set(row.scheme + "_proxy", "http://" + address);
      host = "model.invalid";
    }
    net::HttpRequest req;
    req.method = "POST";
    req.url = row.scheme + "://" + host + "/v1/chat/completions";
    req.body = R"({"model":"m","messages":[]})";
    auto ctx = net::Context::background().withTimeout(1500ms);
    auto r = net::fetch(ctx, req);
    ASSERT_FALSE(r) << "answered " << r->status;
    const Error &failure = r.error();
    Error shown = service::llm::formatLLMError(failure, deepseek);
    EXPECT_EQ(shown.status, row.status) << failure.text();
    EXPECT_EQ(shown.message, row.message) << failure.text();
    EXPECT_EQ(service::llm::isTransient(failure), row.transient) << failure.text();
  }
}

} // namespace
} // namespace quor
