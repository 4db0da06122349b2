// The default feed over the real HTTP client: the manifest at "/desktop/<name>" of the
// feed's origin, archives fetched by their full URL, plain HTTP to loopback only, and
// redirect chains of up to five hops, each hop held to the same rule.

#include "fakes/update_feed.hpp"
#include "support/test_server.hpp"
#include "support/test_support.hpp"
#include "updater/https_feed.hpp"
#include "updater/self_updater.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <charconv>

namespace quor::updater {
namespace {

namespace fs = std::filesystem;

// The name appears in the archive's own route, in the hop paths and in the offered URLs, so all of
// them must use this constant.
const std::string kArchiveName = "quorvel-1.0.10.tar.gz";

// How a redirect names the next hop: a whole URL, a path from the root, or a path
// relative to the URL that answered.
enum class LocationForm { FullURL, RootPath, RelativePath };

// Runs a real server on loopback that plays the feed, next to a small installed application in a
// temporary folder. A test sets the redirect fields and calls offer() before it lets the updater
// make requests, because the handlers read those members when a request arrives.
class UpdateHttpsFeed : public ::testing::Test {
protected:
  void SetUp() override {
    fs::create_directories(app_ / "web");
    test::writeFile(app_ / "quorvel", "old program");
    test::writeFile(app_ / "web/index.html", "v1");
    // Without a manifest the route answers 404, which is how a missing release is simulated. With
    // manifestHops_ at 2 the chain is this route, /hop/1/manifest, then /hop/0/manifest, which
    // sends the content: two redirects in all.
    router_.handle("GET /desktop/" + manifestFileName(),
                   [this](net::Request &req, net::ResponseWriter &w) {
                     if (manifest_.empty())
                       return net::sendNotFound(w);
                     if (manifestHops_ > 0)
                       return redirect(req, w, hopPath(manifestHops_ - 1, "manifest"));
                     (void)w.send(200, manifest_);
                   });
    router_.handle("GET /files/" + kArchiveName,
                   [this](net::Request &, net::ResponseWriter &w) { (void)w.send(200, archive_); });
    // The catch-all pattern receives what the two routes above do not match, which includes the
    // hop paths.
    router_.handle("/", [this](net::Request &req, net::ResponseWriter &w) { serveHop(req, w); });
  }

  // "/hop/<n>/<name>" answers with n more redirects before `name` itself.
  static std::string hopPath(int left, const std::string &name) {
    return "/hop/" + std::to_string(left) + "/" + name;
  }

  // Splits "/hop/<n>/<name>" by hand. The count starts at index 5, just after "/hop/", and runs to
  // the next slash.
  void serveHop(net::Request &req, net::ResponseWriter &w) {
    std::string_view rest = req.path;
    int left = 0;
    auto slash = rest.find('/', 5);
    // The prefix and the slash are tested before the number is parsed, since with no slash found
    // the end pointer would lie far outside the string.
    if (!rest.starts_with("/hop/") || slash == std::string_view::npos ||
        std::from_chars(rest.data() + 5, rest.data() + slash, left).ec != std::errc())
      return net::sendNotFound(w);
    std::string name(rest.substr(slash + 1));
    // Each hop lowers the count by one, so /hop/2/x leads to /hop/1/x, then to /hop/0/x, which is
    // answered with content.
    if (left > 0)
      return redirect(req, w, hopPath(left - 1, name));
    if (name == "manifest")
      return (void)w.send(200, manifest_);
    if (name == kArchiveName)
      return (void)w.send(200, archive_);
    net::sendNotFound(w);
  }

  // Writes the same target in the form under test. A root path needs no change, so it has no
  // branch of its own.
  void redirect(net::Request &req, net::ResponseWriter &w, const std::string &to) {
    std::string location = to;
    if (form_ == LocationForm::FullURL) {
      location = server_.url(to);
    } else if (form_ == LocationForm::RelativePath) {
      // A relative Location is resolved against the folder of the request path, so one "../" is
      // added for each slash after the first. From /hop/1/manifest, with three slashes, the target
      // /hop/0/manifest becomes "../../hop/0/manifest".
      location = to.substr(1);
      for (std::size_t depth = std::count(req.path.begin(), req.path.end(), '/'); depth > 1;
           --depth)
        location = "../" + location;
    }
    // Counts what the server sent, including a redirect the client then refuses to follow.
    ++redirectsSent_;
    w.headers().set("Location", location);
    (void)w.send(redirectStatus_, "");
  }

  // Sets no source, so the updater uses its default HTTPS feed. Version 1.0.9 is just below the
  // 1.0.10 that offer() publishes.
  SelfUpdater updater(std::string origin) {
    UpdaterOptions o;
    o.feedOrigin = std::move(origin);
    o.publicKey = key_.publicKey;
    o.executable = app_ / "quorvel";
    o.version = "1.0.9";
    return SelfUpdater(std::move(o));
  }

  // Checks the feed and installs what it offers: the first failure of the two.
  Result<void> checkAndInstall(SelfUpdater &u) {
    auto found = u.check(net::Context::background());
    if (!found)
      return fail(found.error());
    // A check that finds nothing newer succeeds with an empty value. Here it is turned into an
    // error, so that a test cannot pass without an install.
    if (!found->has_value())
      return fail(internalError("the feed offers nothing newer"));
    return u.install(**found, net::Context::background());
  }

  // Builds the archive first, because the size and the signature in the manifest must describe
  // exactly these bytes. Only the URL varies between tests. The program entry carries mode 0755
  // since a release without an executable program is refused.
  void offer(const std::string &url) {
    archive_ = test::tarGz(
        {{"quorvel", "new program", test::TarEntry::Kind::File, 0755}, {"web/index.html", "v2"}});
    json::Json m = {{"version", "1.0.10"},
                    {"url", url},
                    {"size", archive_.size()},
                    {"signature", test::signRelease(archive_, key_)}};
    manifest_ = m.dump();
  }

  // How the feed redirects: hops before the manifest, the answer's status, the Location form.
  int manifestHops_ = 0;
  int redirectStatus_ = 302;
  LocationForm form_ = LocationForm::FullURL;
  // Raised by the server's handlers and read by the test, hence atomic.
  std::atomic<int> redirectsSent_{0};

  test::TempDir tmp_;
  // Built from tmp_, which therefore has to be declared first. The path is made canonical so that
  // a link in the temporary folder's own path plays no part.
  fs::path app_ = fs::canonical(tmp_.path()) / "app";
  test::SigningKey key_ = test::makeSigningKey();
  std::string manifest_, archive_;
  net::Router router_;
  // Declared last and so destroyed first, while the router and the strings its handler uses still
  // exist.
  test::TestServer server_{
      [this](net::Request &req, net::ResponseWriter &w) { router_.serve(req, w); }};
};

TEST_F(UpdateHttpsFeed, ChecksAndInstallsFromTheFeedsOrigin) {
  offer(server_.url("/files/" + kArchiveName));
  auto u = updater(server_.url("/")); // a trailing slash on the origin is dropped
  ASSERT_TRUE(u.enabled());
  auto found = u.check(net::Context::background());
  ASSERT_TRUE(found) << found.error().text();
  ASSERT_TRUE(found->has_value());
  auto r = u.install(**found, net::Context::background());
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(test::readFile(app_ / "web/index.html"), "v2");
}

// With no offer made yet, the manifest route answers 404 and the error names the full URL. In the
// second half the check succeeds despite the plain HTTP archive URL, because that address is
// judged only when the install fetches it.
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

// ---- redirects ----

struct Chain {
  int hops; // before the manifest, and again before the archive
  int status;
  LocationForm form;
};

class UpdateFeedRedirects : public UpdateHttpsFeed, public ::testing::WithParamInterface<Chain> {};

TEST_P(UpdateFeedRedirects, ManifestAndArchiveArriveThroughTheChain) {
  auto [hops, status, form] = GetParam();
  manifestHops_ = hops;
  redirectStatus_ = status;
  form_ = form;
  // The archive URL starts at /hop/<hops>, while the manifest chain starts at its own route and
  // enters at hops - 1. Both therefore take the same number of redirects, hence twice the hops
  // below.
  offer(server_.url(hopPath(hops, kArchiveName)));
  auto u = updater(server_.url(""));
  auto r = checkAndInstall(u);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(test::readFile(app_ / "web/index.html"), "v2");
  EXPECT_EQ(redirectsSent_, 2 * hops);
}

// Covers the five redirect statuses and the three Location forms, with no redirect at one end and
// the permitted maximum of five at the other.
INSTANTIATE_TEST_SUITE_P(Chains, UpdateFeedRedirects,
                         ::testing::Values(Chain{0, 302, LocationForm::FullURL},
                                           Chain{1, 301, LocationForm::FullURL},
                                           Chain{2, 302, LocationForm::FullURL},
                                           Chain{2, 303, LocationForm::RelativePath},
                                           Chain{1, 307, LocationForm::RootPath},
                                           Chain{1, 308, LocationForm::RelativePath},
                                           Chain{5, 302, LocationForm::RootPath}));

TEST_F(UpdateHttpsFeed, SixHopsAreTooMany) {
  const std::string tooMany = "update feed: 重定向次数超过上限（5 次）";
  manifestHops_ = 6;
  offer(server_.url(hopPath(6, kArchiveName)));
  auto u = updater(server_.url(""));
  auto found = u.check(net::Context::background());
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().text(), "update manifest: " + tooMany);

  // The manifest is now served directly, so the second failure can only come from the archive's
  // own six hops.
  manifestHops_ = 0;
  auto r = checkAndInstall(u);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "update archive: " + tooMany);
  EXPECT_EQ(redirectsSent_, 2 * 6); // five hops followed each time, the sixth refused
  EXPECT_EQ(test::readFile(app_ / "web/index.html"), "v1");
}

TEST_F(UpdateHttpsFeed, RedirectsOffHttpsOrLoopbackAreRefused) {
  struct Case {
    std::string target, shown;
  };
  // The handler captures this string by reference, so each case changes where the same URL leads.
  std::string target;
  router_.handle("GET /files/moved", [&](net::Request &, net::ResponseWriter &w) {
    w.headers().set("Location", target);
    (void)w.send(302, "");
  });
  // Uses the test server's own port, so the loopback host would be acceptable and only the scheme
  // can be the reason for refusal.
  const std::string ftp = "ftp://127.0.0.1:" + std::to_string(server_.port()) + "/x.tar.gz";
  // The message shows the first target without its query, which keeps a token in the URL out of
  // the error text.
  for (const Case &c :
       {Case{"http://example.invalid/x.tar.gz?token=secret", "http://example.invalid/x.tar.gz"},
        Case{"file:///etc/passwd", "\"file:///etc/passwd\""}, Case{ftp, ftp}}) {
    target = c.target;
    offer(server_.url("/files/moved"));
    auto u = updater(server_.url(""));
    auto r = checkAndInstall(u);
    ASSERT_FALSE(r) << c.target;
    EXPECT_EQ(r.error().text(), "update archive: update feed: 拒绝重定向到 " + c.shown +
                                    "：只接受 HTTPS 地址（明文 HTTP 仅限本机）");
    EXPECT_EQ(test::readFile(app_ / "web/index.html"), "v1");
  }
}

} // namespace
} // namespace quor::updater
