// Route matching by method and exact path, HEAD for GET, 405 with Allow, 404, and the
// redirect of paths that are not clean.

#include "net/recorder.hpp"
#include "net/router.hpp"

#include <gtest/gtest.h>

namespace quor::net {
namespace {

TEST(Router, CleanPath) {
  struct Case {
    std::string in, out;
  };
  // Cleaning collapses repeated slashes, resolves dot segments and puts a slash before a relative
  // path. A trailing slash is kept, so "/a/b/" and "/a/b" stay different paths. Going up from the
  // root stays at the root: both ".." in "/../../etc/passwd" are dropped, leaving "/etc/passwd".
  for (const auto &c : std::vector<Case>{{"", "/"},
                                         {"/", "/"},
                                         {"/a/b", "/a/b"},
                                         {"/a/b/", "/a/b/"},
                                         {"//a///b", "/a/b"},
                                         {"/a/./b", "/a/b"},
                                         {"/a/../b", "/b"},
                                         {"/../../etc/passwd", "/etc/passwd"},
                                         {"a/b", "/a/b"},
                                         {"/a/..", "/"},
                                         {"/a/b/..", "/a"}}) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(cleanPath(c.in), c.out);
  }
}

TEST(Router, MethodsStatusesAndAllow) {
  Router desk;
  std::string hit;
  // The handler copies name, because mark's parameter is gone by the time a request is served, but
  // refers to hit so that the test sees which route ran.
  auto mark = [&](std::string name) {
    return [&hit, name](Request &, ResponseWriter &w) {
      hit = name;
      (void)w.send(200, name);
    };
  };
  desk.handle("GET /api/workspace/status", mark("status"));
  desk.handle("POST /api/workspace/save", mark("save"));
  desk.handle("GET /api/settings/llm", mark("get-llm"));
  desk.handle("POST /api/settings/llm", mark("post-llm"));

  struct Case {
    std::string method, target;
    int status;
    std::string hit, allow;
  };
  // HEAD is served by the GET handler and therefore appears in Allow wherever GET does. The query
  // plays no part in matching. A trailing slash makes a different path, so "/api/workspace/save/"
  // gives 404 and not a redirect.
  for (const auto &c : std::vector<Case>{
           {"GET", "/api/workspace/status", 200, "status", ""},
           {"HEAD", "/api/workspace/status", 200, "status", ""},
           {"GET", "/api/workspace/status?x=1", 200, "status", ""},
           {"POST", "/api/workspace/save", 200, "save", ""},
           {"GET", "/api/workspace/save", 405, "", "POST"},
           {"OPTIONS", "/api/settings/llm", 405, "", "GET, HEAD, POST"},
           {"GET", "/api/workspace/nothing", 404, "", ""},
           {"POST", "/api/workspace/save/", 404, "", ""},
       }) {
    SCOPED_TRACE(c.method + " " + c.target);
    // A 404 or 405 must run no handler; without this reset the name left by the previous case
    // would hide that.
    hit.clear();
    auto req = Request::make(c.method, c.target);
    Recorder w;
    desk.serve(req, w);
    EXPECT_EQ(w.status(), c.status);
    EXPECT_EQ(hit, c.hit);
    EXPECT_EQ(w.headers().value("Allow"), c.allow);
    if (c.status == 404) {
      EXPECT_EQ(w.body, "404 page not found\n");
      EXPECT_EQ(w.headers().value("Content-Type"), "text/plain; charset=utf-8");
      EXPECT_EQ(w.headers().value("X-Content-Type-Options"), "nosniff");
    }
  }
}

TEST(Router, CatchAllTakesWrongMethods) {
  Router svc;
  std::string hit;
  svc.handle("POST /api/quorvel/action", [&](Request &, ResponseWriter &w) {
    hit = "action";
    (void)w.send(200, "");
  });
  // A pattern without a method takes any method, and "/" takes paths that no other route serves.
  // The GET below therefore lands here and does not get a 405 for the POST route.
  svc.handle("/", [&](Request &, ResponseWriter &w) {
    hit = "static";
    (void)w.send(404, "");
  });
  auto req = Request::make("GET", "/api/quorvel/action");
  Recorder w;
  svc.serve(req, w);
  // The status could not tell this handler's 404 from the router's own, so the test checks which
  // handler ran.
  EXPECT_EQ(hit, "static");
}

TEST(Router, NamedSegmentsMatchOneNonEmptySegment) {
  Router desk;
  std::string hit;
  auto mark = [&](std::string name) {
    return [&hit, name](Request &req, ResponseWriter &w) {
      // A route without an {id} segment yields an empty value, hence "list:" for the plain
      // versions path.
      hit = name + ":" + std::string(req.pathValue("id"));
      (void)w.send(200, "");
    };
  };
  desk.handle("GET /api/workspace/versions", mark("list"));
  desk.handle("GET /api/workspace/versions/{id}", mark("one"));
  desk.handle("POST /api/workspace/versions/{id}/restore", mark("restore"));

  struct Case {
    std::string method, target;
    int status;
    std::string hit, allow;
  };
  // A segment is percent-decoded before the handler sees it, so "b%31" arrives as "b1". An empty
  // segment never matches {id}: "versions/" gives 404. In "versions//restore" the double slash is
  // cleaned first, so the answer is a redirect and no handler runs. Allow lists only the methods
  // of the pattern that matched: GET and HEAD for one version, POST for its restore.
  for (const auto &c : std::vector<Case>{
           {"GET", "/api/workspace/versions", 200, "list:", ""},
           {"GET", "/api/workspace/versions/s7", 200, "one:s7", ""},
           {"HEAD", "/api/workspace/versions/b%31", 200, "one:b1", ""},
           {"POST", "/api/workspace/versions/b12/restore", 200, "restore:b12", ""},
           {"POST", "/api/workspace/versions/b12", 405, "", "GET, HEAD"},
           {"GET", "/api/workspace/versions/b12/restore", 405, "", "POST"},
           {"GET", "/api/workspace/versions/", 404, "", ""},
           {"POST", "/api/workspace/versions//restore", 301, "", ""},
           {"GET", "/api/workspace/versions/b12/x", 404, "", ""},
       }) {
    SCOPED_TRACE(c.method + " " + c.target);
    hit.clear();
    auto req = Request::make(c.method, c.target);
    Recorder w;
    desk.serve(req, w);
    EXPECT_EQ(w.status(), c.status);
    EXPECT_EQ(hit, c.hit);
    EXPECT_EQ(w.headers().value("Allow"), c.allow);
  }
}

TEST(Router, RedirectsPathsThatAreNotClean) {
  Router r;
  r.handle("GET /api/health", [](Request &, ResponseWriter &w) { (void)w.send(200, ""); });
  auto req = Request::make("GET", "/api//health?x=1");
  Recorder w;
  r.serve(req, w);
  EXPECT_EQ(w.status(), 301);
  // Only the path is cleaned; the query is carried over unchanged, so the client loses nothing by
  // following the redirect.
  EXPECT_EQ(w.headers().value("Location"), "/api/health?x=1");
}

} // namespace
} // namespace quor::net
