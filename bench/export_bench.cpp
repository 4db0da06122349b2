// Export time of a 1,000,000-character work of 200 chapters, median of 10 runs each:
//   - "POST /api/export/epub" and "POST /api/export/docx" through a real loopback listener
//     (body read, JSON decoded, text cleaned, XML written, ZIP deflated, answer sent);
//   - the same files made in-process, without HTTP;
//   - baseline: the archive library deflating the work's text as one ZIP entry, the floor
//     that any ZIP-based format pays for the same characters.
// Target: under 1 s per format.
//
// Usage: export_bench

#include "desktop/routes.hpp"
#include "export/clean_text.hpp"
#include "export/docx.hpp"
#include "export/epub.hpp"
#include "export/zip_file.hpp"
#include "support/raw_http.hpp"
#include "support/test_server.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// Must stay even: medianMillis averages the two middle samples, indexes 4 and 5 for 10 runs.
constexpr int kRuns = 10;
constexpr int kChapters = 200;
constexpr std::size_t kCharacters = 1000000;

// Chinese prose with dialogue, markup characters and an emoji, in paragraphs.
quor::exporting::Book work() {
  // Held as UTF-32 so that size() and resize() count code points, and a cut can't split a
  // character's bytes.
  const std::u32string prose = U"夜色沉沉，她推开门，风从山口吹来，带着雪的气味。“你来晚了。”他说，"
                               U"没有回头。<旁白> & 注释😀\n\n";
  quor::exporting::Book book{"一百万字", "作者", {}};
  std::size_t perChapter = kCharacters / kChapters;
  for (int c = 0; c < kChapters; ++c) {
    // The prose is repeated past the goal and then cut to exactly 1000000 / 200 = 5000 code
    // points, so the cut may fall inside a sentence or the angle brackets.
    std::u32string text;
    while (text.size() < perChapter)
      text += prose;
    text.resize(perChapter);
    std::string utf8;
    // Encodes each code point as UTF-8 by hand, the branch choosing one to four bytes. U+591C (夜)
    // takes the three-byte branch: 0xe0 | 5, 0x80 | 0x24 and 0x80 | 0x1c give E5 A4 9C. The emoji
    // is above 0xffff and needs the four-byte branch.
    for (char32_t ch : text) {
      if (ch < 0x80) {
        utf8 += static_cast<char>(ch);
      } else if (ch < 0x800) {
        utf8 += static_cast<char>(0xc0 | (ch >> 6));
        utf8 += static_cast<char>(0x80 | (ch & 0x3f));
      } else if (ch < 0x10000) {
        utf8 += static_cast<char>(0xe0 | (ch >> 12));
        utf8 += static_cast<char>(0x80 | ((ch >> 6) & 0x3f));
        utf8 += static_cast<char>(0x80 | (ch & 0x3f));
      } else {
        utf8 += static_cast<char>(0xf0 | (ch >> 18));
        utf8 += static_cast<char>(0x80 | ((ch >> 12) & 0x3f));
        utf8 += static_cast<char>(0x80 | ((ch >> 6) & 0x3f));
        utf8 += static_cast<char>(0x80 | (ch & 0x3f));
      }
    }
    book.chapters.push_back({"第" + std::to_string(c + 1) + "章", utf8});
  }
  return book;
}

// Runs the job kRuns times in a row with no warm-up run, so a slow first call is one of the
// samples; the median keeps it from shifting the result much.
double medianMillis(const std::function<void()> &run) {
  std::vector<double> times;
  for (int i = 0; i < kRuns; ++i) {
    auto start = Clock::now();
    run();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return (times[kRuns / 2 - 1] + times[kRuns / 2]) / 2;
}

} // namespace

int main() {
  auto book = work();
  nlohmann::json body = {{"title", book.title}, {"author", book.author}, {"chapters", {}}};
  std::string all;
  for (const auto &c : book.chapters) {
    body["chapters"].push_back({{"title", c.title}, {"text", c.text}});
    all += c.text;
  }
  // Serialized once, before any timing, so the client's cost of building the JSON isn't charged to
  // the routes.
  std::string request = body.dump();

  quor::desktop::DesktopParts parts;
  quor::test::TestServer http(quor::desktop::desktopRoutes(parts));
  std::size_t sizes[2] = {0, 0};
  // Times whole requests, from the call to rawRequest until its reply is back. An answer other
  // than 200 is only reported on stderr: its time still counts, so figures printed beside such a
  // message don't describe an export. `size` is overwritten on each run and ends as the last
  // body's length.
  auto route = [&](const char *path, std::size_t &size) {
    return medianMillis([&] {
      auto r = quor::test::rawRequest(http.port(), "POST", path, {"Content-Type: application/json"},
                                      request);
      if (r.status != 200)
        std::fprintf(stderr, "%s answered %d\n", path, r.status);
      size = r.body.size();
    });
  };
  double epubRoute = route("/api/export/epub", sizes[0]);
  double docxRoute = route("/api/export/docx", sizes[1]);
  // Made once outside the timed job, so all EPUB runs share one stamp and its creation isn't
  // measured.
  auto stamp = quor::exporting::newEpubStamp();
  double epubDirect = medianMillis([&] { (void)quor::exporting::makeEpub(book, stamp); });
  double docxDirect = medianMillis([&] { (void)quor::exporting::makeDocx(book); });
  // Compresses the chapter texts joined without titles or markup, so the ratios printed below show
  // what the formats add on top of deflating.
  double baseline = medianMillis([&] {
    quor::exporting::ZipFile zip;
    (void)zip.addStored("mimetype", "application/epub+zip");
    (void)zip.addDeflated("text.txt", all);
    (void)zip.finish();
  });

  std::printf("work: %zu characters in %d chapters, request %zu bytes; median of %d\n", kCharacters,
              kChapters, request.size(), kRuns);
  std::printf("baseline: deflate the text as one ZIP entry  %8.1f ms\n", baseline);
  std::printf("EPUB  POST /api/export/epub  %8.1f ms (%.2fx baseline, %zu bytes)\n", epubRoute,
              epubRoute / baseline, sizes[0]);
  // No HTTP or JSON is involved here, so the gap to the row above is the cost of transport and
  // decoding the request.
  std::printf("EPUB  in-process             %8.1f ms (%.2fx baseline)\n", epubDirect,
              epubDirect / baseline);
  std::printf("DOCX  POST /api/export/docx  %8.1f ms (%.2fx baseline, %zu bytes)\n", docxRoute,
              docxRoute / baseline, sizes[1]);
  std::printf("DOCX  in-process             %8.1f ms (%.2fx baseline)\n", docxDirect,
              docxDirect / baseline);
  return 0;
}
