// Static file resolution: whatever request path arrives (the input, as sent, still
// percent-encoded), the answer is a file of the web folder, the index, or a refusal;
// never a file beside or above the folder.

#include "fuzz/support/fuzz_support.hpp"
#include "net/recorder.hpp"
#include "net/request.hpp"
#include "service/server.hpp"
#include "support/test_support.hpp"

#include <filesystem>

namespace {

using namespace quor;
namespace fs = std::filesystem;

constexpr std::string_view kOutside = "OUTSIDE THE WEB FOLDER";

// scratch/static/web holds the served files; beside it lie files that must never be
// served, one in a folder whose name starts like the web folder's.
const std::string &webFolder() {
  static const std::string web = [] {
    fs::path root = fuzz::scratchDir() / "static";
    fs::create_directories(root / "web" / "sub");
    fs::create_directories(root / "web-old");
    test::writeFile(root / "web" / "index.html", "index");
    test::writeFile(root / "web" / "app.js", "app");
    test::writeFile(root / "web" / "sub" / "page.html", "page");
    test::writeFile(root / "secret.txt", kOutside);
    test::writeFile(root / "web-old" / "app.js", kOutside);
    return (root / "web").string();
  }();
  return web;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  static service::Server server(webFolder(), service::Config{});
  std::string_view target(reinterpret_cast<const char *>(data), size);
  auto q = target.find('?');
  auto path = net::decodePath(target.substr(0, q));
  if (!path)
    return 0; // the connection refuses it before any route sees it
  net::Request req = net::Request::make("GET", "/");
  req.target = std::string(target);
  req.path = *path;
  net::Recorder w;
  server.serveStatic(req, w);
  fuzz::check(w.body.find(kOutside) == std::string::npos,
              "no file outside the web folder is served", *path);
  if (w.status() == 200)
    fuzz::check(w.body == "index" || w.body == "app" || w.body == "page",
                "a served file is one of the web folder", *path);
  return 0;
}
