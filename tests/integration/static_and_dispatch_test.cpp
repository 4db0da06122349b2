// The editor frontend's files through the real listener, path traversal attempts, and
// the dispatcher's split between desktop and service routes with its host and origin
// checks.

#include "core/executable_path.hpp"
#include "desktop/dispatcher.hpp"
#include "desktop/routes.hpp"
#include "service/server.hpp"
#include "shell/headless_shell.hpp"
#include "support/raw_http.hpp"
#include "support/test_server.hpp"
#include "support/test_support.hpp"
#include "updater/build_target.hpp"
#include "updater/make_updater.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace quor {
namespace {

namespace fs = std::filesystem;
using test::rawRequest;

// Sends raw HTTP requests over loopback and compares status, headers and body with fixed
// expectations. The first half fills a temporary web folder and puts a secret file just outside
// it, so that a traversal that works would show up as the secret's text in a body. The second half
// places the dispatcher in front of the service; there start() must run before send(), because the
// dispatcher is built with its own port number. Most tests walk a table of cases, and SCOPED_TRACE
// names the row in a failure.
class StaticFiles : public ::testing::Test {
protected:
  // Members are built in declaration order: root_, web_, server_, http_. The server therefore gets
  // its folder before the folder exists, and the files written in this body must still be served,
  // so the tests also rely on the folder being looked at after construction.
  StaticFiles()
      : web_(root_.path() / "web"), server_(web_.string(), service::Config{}),
        http_(server_.handler()) {
    fs::create_directories(web_ / "assets");
    test::writeFile(web_ / "index.html", "<!doctype html><title>editor</title>");
    test::writeFile(web_ / "assets" / "app.js", "console.log(1)");
    // This file and the next have no extension, so their types have to come from their bytes:
    // three control bytes give application/octet-stream, an html tag gives text/html.
    test::writeFile(web_ / "assets" / "blob", std::string("\x01\x02\x03", 3));
    test::writeFile(web_ / "assets" / "page", "<html><body>hi</body></html>");
    // Lies beside web, not in it: one ".." from the web root reaches it, two from assets.
    test::writeFile(root_.path() / "secret.txt", "top secret");
  }
  test::RawResponse get(const std::string &target, std::vector<std::string> headers = {}) {
    return rawRequest(http_.port(), "GET", target, headers);
  }
  test::TempDir root_;
  fs::path web_;
  service::Server server_;
  test::TestServer http_;
};

TEST_F(StaticFiles, FilesIndexFallbackAndTypes) {
  struct Case {
    std::string target;
    int status;
    std::string body, type;
  };
  const std::string index = "<!doctype html><title>editor</title>";
  // A path with no file behind it, and the folder /assets itself, get the index page so the editor
  // can route it, while unknown paths under /api/ must stay a plain 404 instead of turning into
  // HTML.
  for (const auto &c : std::vector<Case>{
           {"/assets/app.js", 200, "console.log(1)", "text/javascript; charset=utf-8"},
           {"/", 200, index, "text/html; charset=utf-8"},
           {"/project/7", 200, index, "text/html; charset=utf-8"},
           {"/assets", 200, index, "text/html; charset=utf-8"},
           {"/assets/blob", 200, std::string("\x01\x02\x03", 3), "application/octet-stream"},
           {"/assets/page", 200, "<html><body>hi</body></html>", "text/html; charset=utf-8"},
           {"/api/nothing", 404, "404 page not found\n", "text/plain; charset=utf-8"},
           {"/api/quorvel/action", 404, "404 page not found\n", "text/plain; charset=utf-8"},
       }) {
    SCOPED_TRACE(c.target);
    auto r = get(c.target);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.header("Content-Type"), c.type);
  }
  // Asking for the index by name redirects to its folder, which leaves one address for the page.
  auto redirect = get("/index.html");
  EXPECT_EQ(redirect.status, 301);
  EXPECT_EQ(redirect.header("Location"), "./");
}

TEST_F(StaticFiles, TraversalNeverLeavesTheWebFolder) {
  // The spellings vary the dots, slashes and backslashes, raw or percent-encoded, plus a NUL byte
  // and a drive letter. For example /assets/%2e%2e/%2e%2e/secret.txt decodes to
  // assets/../../secret.txt, which from web would be exactly the secret file.
  for (std::string target :
       {"/../secret.txt", "/%2e%2e/secret.txt", "/assets/%2e%2e/%2e%2e/secret.txt",
        "/..%2fsecret.txt", "/%2e%2e%2fsecret.txt", "/..\\secret.txt",
        "/assets\\..\\..\\secret.txt", "/%5c..%5csecret.txt", "/secret.txt%00.js", "/C:/secret.txt",
        "/C:%5csecret.txt"}) {
    SCOPED_TRACE(target);
    auto r = get(target);
    // The status is left open on purpose: a 404, the index page or a redirect are equally good, as
    // long as the secret's text is absent.
    EXPECT_EQ(r.body.find("top secret"), std::string::npos);
    if (r.status == 301) { // a path that is not clean: follow once
      auto again = get(r.header("Location"));
      EXPECT_EQ(again.body.find("top secret"), std::string::npos);
    }
  }
}

TEST_F(StaticFiles, ConditionalAndRangeRequests) {
  auto first = get("/assets/app.js");
  std::string modified = first.header("Last-Modified");
  // An assertion, because the next request would otherwise send an empty date and prove nothing.
  ASSERT_FALSE(modified.empty());
  // Echoing the server's own date means "unchanged since", hence 304; a date long before the file
  // was written must bring the full answer.
  EXPECT_EQ(get("/assets/app.js", {"If-Modified-Since: " + modified}).status, 304);
  EXPECT_EQ(get("/assets/app.js", {"If-Modified-Since: Mon, 01 Jan 2001 00:00:00 GMT"}).status,
            200);

  struct Case {
    std::string range;
    int status;
    std::string body, contentRange;
  };
  // The file has 14 bytes, numbered 0 to 13. So "8-" runs from 8 to 13, "-3" means the last three,
  // 11 to 13, and 99 lies past the end, which gives 416 with the bare size. Two ranges at once are
  // answered with the whole file and no Content-Range.
  for (const auto &c : std::vector<Case>{{"bytes=0-6", 206, "console", "bytes 0-6/14"},
                                         {"bytes=8-", 206, "log(1)", "bytes 8-13/14"},
                                         {"bytes=-3", 206, "(1)", "bytes 11-13/14"},
                                         {"bytes=99-", 416, "", "bytes */14"},
                                         {"bytes=0-1,3-4", 200, "console.log(1)", ""}}) {
    SCOPED_TRACE(c.range);
    auto r = get("/assets/app.js", {"Range: " + c.range});
    EXPECT_EQ(r.status, c.status);
    // The text of a 416 answer is not part of the contract checked here.
    if (c.status != 416) {
      EXPECT_EQ(r.body, c.body);
    }
    EXPECT_EQ(r.header("Content-Range"), c.contentRange);
  }
}

TEST(StaticNotice, PlainTextWhenNoFrontendIsBuilt) {
  test::TempDir empty;
  // The folder exists but holds no index.html, which is what makes the server fall back to its
  // notice, even for a script path.
  service::Server server(empty.str(), service::Config{});
  test::TestServer http(server.handler());
  for (std::string target : {"/", "/project/7", "/assets/app.js"}) {
    auto r = rawRequest(http.port(), "GET", target);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_TRUE(r.body.ends_with("\n"));
    // Together with ends_with this pins the notice to a single line: its one newline is the last
    // character.
    EXPECT_EQ(std::count(r.body.begin(), r.body.end(), '\n'), 1);
  }
}

TEST(Dispatch, DesktopPaths) {
  struct Case {
    std::string path;
    bool desktop;
  };
  // app-info matches as a whole path, so a trailing slash already misses. The groups need
  // something after their name: /api/update/check is desktop, /api/update is not. Case counts, and
  // whatever does not match is left to the service.
  for (const auto &c : std::vector<Case>{{"/api/app-info", true},
                                         {"/api/app-info/", false},
                                         {"/api/update/check", true},
                                         {"/api/update", false},
                                         {"/api/workspace/save", true},
                                         {"/api/settings/llm", true},
                                         {"/api/settings", false},
                                         {"/api/export/epub", true},
                                         {"/api/export", false},
                                         {"/API/settings/llm", false},
                                         {"/api/health", false},
                                         {"/api/quorvel/action", false},
                                         {"/", false}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(desktop::isDesktopPath(c.path), c.desktop);
  }
}

class Dispatcher : public ::testing::Test {
protected:
  Dispatcher() : web_(), server_(web_.str(), service::Config{}) {}
  // A separate method and not part of the constructor, since ASSERT_TRUE returns from the function
  // it stands in and cannot be used in a constructor.
  void start() {
    desktop::DesktopParts parts{.server = &server_, .shell = &shell_, .updater = &sharedUpdater()};
    // Port 0 is a placeholder; this first handler serves just to have a free port picked and is
    // never sent a request.
    auto handler = desktop::makeDispatcher(desktop::desktopRoutes(parts), server_.handler(), 0);
    // The dispatcher must know its own port: build it again once the port is known.
    probe_ = std::make_unique<test::TestServer>(handler);
    port_ = probe_->port();
    // Frees the port, as the real listener below has to bind the same number.
    probe_.reset();
    auto real = desktop::makeDispatcher(desktop::desktopRoutes(parts), server_.handler(), port_);
    auto s = net::HttpServer::listen("127.0.0.1", port_, real);
    ASSERT_TRUE(s.has_value());
    http_ = std::move(*s);
    thread_ = std::thread([this] { (void)http_->serve(); });
  }
  // The guard covers a test that never got as far as listening. Otherwise close() comes first so
  // that serve() can return, and the join must follow, because destroying a joinable std::thread
  // ends the process.
  ~Dispatcher() override {
    if (http_) {
      http_->close();
      thread_.join();
    }
  }
  test::RawResponse send(const std::string &method, const std::string &target,
                         std::vector<std::string> headers, bool addHost = true) {
    // A POST carries an empty JSON object, which is enough to get past the dispatcher and be
    // judged by the route. Pass addHost as false when the headers already hold a Host line.
    return rawRequest(port_, method, target, headers, method == "POST" ? "{}" : "", addHost);
  }

  test::TempDir web_;
  shell::HeadlessShell &shell_ = sharedShell();
  service::Server server_;
  std::unique_ptr<test::TestServer> probe_;
  std::unique_ptr<net::HttpServer> http_;
  std::thread thread_;
  std::uint16_t port_ = 0;

  // Created on first use and never deleted, so the updater's callbacks, which call back into this
  // shell, cannot outlive it.
  static shell::HeadlessShell &sharedShell() {
    static auto *s = new shell::HeadlessShell();
    return *s;
  }
  // The program's own updater, as a development build makes it (no feed, no key).
  static updater::Updater &sharedUpdater() {
    // release() gives up ownership deliberately: one updater serves the whole process, and the
    // static pointer keeps it reachable.
    static auto *u = updater::makeUpdater(
                         executablePath().value(), sharedShell().appVersion(),
                         [](std::function<void()> task) { sharedShell().post(std::move(task)); },
                         [] { sharedShell().postQuit(); })
                         .release();
    return *u;
  }
};

TEST_F(Dispatcher, RoutesHostsAndOrigins) {
  start();
  const std::string port = std::to_string(port_);
  const std::string forbidden = "{\"error\":\"拒绝非本机来源的请求\"}\n";
  struct Case {
    std::string name, method, target;
    std::vector<std::string> headers;
    int status;
    // Compared as a prefix, so an empty string accepts any body; the 204 rows use that.
    std::string bodyStart;
  };
  // A wrong host name or port is refused on both sides. A foreign origin is refused on a desktop
  // route even for GET, but on the service just for POST, while its GET and OPTIONS still go
  // through. The last row's 400 shows that a request without an origin got past the checks and was
  // turned down by the service itself.
  const std::vector<Case> cases = {
      {"app-info", "GET", "/api/app-info?x=1", {}, 200, R"({"arch":")"},
      {"health goes to the service", "GET", "/api/health", {}, 200, R"({"configured":)"},
      {"settings without slash is the service's 404",
       "GET",
       "/api/settings",
       {},
       404,
       "404 page not found"},
      {"unknown desktop path", "GET", "/api/workspace/nothing", {}, 404, "404 page not found"},
      {"OPTIONS on the service", "OPTIONS", "/api/health", {}, 204, ""},
      {"localhost host", "GET", "/api/health", {"Host: localhost:" + port}, 200, "{"},
      {"ipv6 host", "GET", "/api/health", {"Host: [::1]:" + port}, 200, "{"},
      {"foreign host (rebinding)",
       "GET",
       "/api/health",
       {"Host: evil.example:" + port},
       403,
       forbidden},
      {"wrong port in host", "GET", "/api/app-info", {"Host: 127.0.0.1:1"}, 403, forbidden},
      {"foreign origin on desktop GET",
       "GET",
       "/api/app-info",
       {"Origin: http://evil.com"},
       403,
       forbidden},
      {"editor origin on desktop",
       "GET",
       "/api/app-info",
       {"Origin: http://127.0.0.1:" + port},
       200,
       "{"},
      {"foreign origin POST to the assistant",
       "POST",
       "/api/quorvel/action",
       {"Origin: https://evil.com"},
       403,
       forbidden},
      {"foreign origin GET on the service is served",
       "GET",
       "/api/health",
       {"Origin: http://evil.com"},
       200,
       "{"},
      {"foreign origin preflight is answered",
       "OPTIONS",
       "/api/quorvel/action",
       {"Origin: http://evil.com"},
       204,
       ""},
      {"foreign origin POST to an export",
       "POST",
       "/api/export/docx",
       {"Origin: http://evil.com"},
       403,
       forbidden},
      {"no origin POST reaches the service", "POST", "/api/quorvel/action", {}, 400, "{\"error\":"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Stays true when the case brings no Host line, which lets rawRequest add the matching one;
    // two Host lines would spoil the host checks.
    bool ownHost = true;
    for (const auto &h : c.headers)
      if (h.starts_with("Host:"))
        ownHost = false;
    auto r = send(c.method, c.target, c.headers, ownHost);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(r.body.starts_with(c.bodyStart)) << r.body;
  }
  auto info = send("GET", "/api/app-info", {});
  // The whole body is compared, so key order and the final newline count too. Just the platform is
  // taken from the build.
  EXPECT_EQ(info.body, R"({"arch":"amd64","platform":")" + std::string(updater::buildPlatform()) +
                           R"(","updateEnabled":false,"version":"1.0.9"})"
                           "\n");
}

} // namespace
} // namespace quor
