// The default feed over the real HTTP client: the manifest at "/desktop/<name>" of the
// feed's origin, archives fetched by their full URL, and plain HTTP to loopback only.

#include "fakes/update_feed.hpp"
#include "shell/updater/https_feed.hpp"
#include "shell/updater/self_updater.hpp"
#include "support/test_server.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

namespace quor::shell {
namespace {

namespace fs = std::filesystem;

class UpdateHttpsFeed : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(app_ / "web");
    test::writeFile(app_ / "quorvel", "old program");
    test::writeFile(app_ / "web/index.html", "v1");
    router_.handle("GET /desktop/" + manifestFileName(),
                   [this](net::Request &, net::ResponseWriter &w) {
                     if (manifest_.empty())
                       return net::sendNotFound(w);
                     (void)w.send(200, manifest_);
                   });
    router_.handle("GET /files/quorvel-1.0.10.tar.gz",
                   [this](net::Request &, net::ResponseWriter &w) { (void)w.send(200, archive_); });
  }

  SelfUpdater updater(std::string origin) {
    UpdaterOptions o;
    o.feedOrigin = std::move(origin);
    o.publicKey = key_.publicKey;
    o.executable = app_ / "quorvel";
    o.version = "1.0.9";
    return SelfUpdater(std::move(o));
  }

  void offer(const std::string &url) {
    archive_ = test::tarGz(
        {{"quorvel", "new program", test::TarEntry::Kind::File, 0755}, {"web/index.html", "v2"}});
    json::Json m = {{"version", "1.0.10"},
                    {"url", url},
                    {"size", archive_.size()},
                    {"signature", test::signRelease(archive_, key_)}};
    manifest_ = m.dump();
  }

  test::TempDir tmp_;
  fs::path app_ = fs::canonical(tmp_.path()) / "app";
  test::SigningKey key_ = test::makeSigningKey();
  std::string manifest_, archive_;
  net::Router router_;
  test::TestServer server_{
      [this](net::Request &req, net::ResponseWriter &w) { router_.serve(req, w); }};
};

TEST_F(UpdateHttpsFeed, ChecksAndInstallsFromTheFeedsOrigin) {
  offer(server_.url("/files/quorvel-1.0.10.tar.gz"));
  auto u = updater(server_.url("/")); // a trailing slash on the origin is dropped
  ASSERT_TRUE(u.enabled());
  auto found = u.check(net::Context::background());
  ASSERT_TRUE(found) << found.error().text();
  ASSERT_TRUE(found->has_value());
  auto r = u.install(**found, net::Context::background());
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(test::readFile(app_ / "web/index.html"), "v2");
}

TEST_F(UpdateHttpsFeed, FeedRefusalsAndUnsafeURLsAreErrors) {
  auto u = updater(server_.url(""));
  auto missing = u.check(net::Context::background());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "update manifest: GET " +
                                        server_.url("/desktop/" + manifestFileName()) +
                                        ": status 404");

  offer("http://example.test/files/quorvel-1.0.10.tar.gz");
  auto found = u.check(net::Context::background());
  ASSERT_TRUE(found && found->has_value());
  auto r = u.install(**found, net::Context::background());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(),
            "update archive: update feed: plain HTTP is refused for example.test");
  EXPECT_EQ(test::readFile(app_ / "web/index.html"), "v1");
}

TEST(UpdateFeedURL, OnlyHttpsOrLoopbackHttp) {
  for (const char *ok : {"https://updates.example.com/desktop/x.json",
                         "HTTPS://Updates.Example.com/x", "http://127.0.0.1:8080/x",
                         "http://127.1.2.3/x", "http://localhost:1/x", "http://[::1]:9/x"})
    EXPECT_TRUE(checkFeedURL(ok)) << ok;
  for (const char *bad : {"http://updates.example.com/x", "http://127.0.0.1.nip.io/x",
                          "http://127.0.0.1@evil.test/x", "http://[::2]/x", "ftp://127.0.0.1/x",
                          "file:///etc/passwd", "quorvel.tar.gz", "https:///x"})
    EXPECT_FALSE(checkFeedURL(bad)) << bad;
}

} // namespace
} // namespace quor::shell
