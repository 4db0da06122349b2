/*
 * Fetches the voices of an account, either one page at a time or as a complete list.
 * fetchAllVoices runs batches of parallel page requests, merges them in offset order and caches
 * the result, while firstVoice asks for a single entry and skips the cache. All page requests go
 * through fetchVoicePage, which also drops unusable entries and fills in missing names.
 */
#include "service/tts/voice_catalogue.hpp"

#include "service/tts/speech_client.hpp"
#include "service/tts/tts_cache.hpp"
#include "service/tts/tts_messages.hpp"
#include "text/utf8.hpp"
#include "json/reader.hpp"

#include <array>
#include <system_error>
#include <thread>

namespace quor::service {

namespace {

constexpr std::size_t kNameFromIDBytes = 8;

struct VoiceEntry {
  std::string id;
  std::string name;
};

struct VoicePageBody {
  std::vector<VoiceEntry> data;
  bool hasMore = false;
};

Result<void> bindJSON(const json::Json &v, VoiceEntry &e) {
  return json::Members(v).text("id", e.id).text("name", e.name).done();
}

Result<void> bindJSON(const json::Json &v, VoicePageBody &b) {
  return json::Members(v).field("data", b.data).flag("has_more", b.hasMore).done();
}

// Failures are stored in the result instead of returned, because a thread has no caller to hand
// them to.
PageResult fetchForBatch(const net::Context &ctx, int index, int offset, const TTSConfig &c) {
  PageResult r;
  r.index = index;
  auto page = fetchVoicePage(ctx, offset, kVoicePageSize, c);
  if (!page) {
    r.err = page.error();
    return r;
  }
  r.voices = std::move(page->voices);
  r.hasMore = page->hasMore;
  return r;
}

// The six pages of one batch, fetched at once; every task has ended when this returns.
std::array<PageResult, kVoicePagesPerBatch> fetchBatch(const net::Context &ctx, int batchOffset,
                                                       const TTSConfig &c) {
  // Each task writes only its own element, so the array needs no lock. It is declared before the
  // threads and outlives them.
  std::array<PageResult, kVoicePagesPerBatch> results;
  std::vector<std::thread> tasks;
  tasks.reserve(kVoicePagesPerBatch);
  for (int i = 0; i < kVoicePagesPerBatch; ++i) {
    // The third page of a batch, i = 2, starts two page sizes after batchOffset.
    int offset = batchOffset + i * kVoicePageSize;
    // A thread that cannot start becomes a failed page. Letting the exception escape would destroy
    // threads that are still joinable, which ends the process.
    try {
      tasks.emplace_back(
          [&results, &ctx, &c, i, offset] { results[i] = fetchForBatch(ctx, i, offset, c); });
    } catch (const std::system_error &e) {
      results[i].index = i;
      results[i].err = internalError(std::string("cannot start a page fetch: ") + e.what());
    }
  }
  // The tasks hold references to results, ctx and c, so all of them must be joined before
  // returning.
  for (auto &t : tasks)
    t.join();
  return results;
}

} // namespace

// Cuts only between characters: "abcdefghij" gives "abcdefgh", while four 3-byte characters give
// the first two, 6 bytes, since a third would reach 9.
std::string voiceNameFromID(std::string_view id) {
  std::size_t end = 0;
  while (end < id.size()) {
    std::size_t size = 0;
    text::decodeRune(id, end, size);
    if (end + size > kNameFromIDBytes)
      break;
    end += size;
  }
  return std::string(id.substr(0, end));
}

Result<VoicePage> fetchVoicePage(const net::Context &ctx, int offset, int pageSize,
                                 const TTSConfig &c) {
  net::HttpRequest req;
  req.method = "GET";
  req.url = c.baseURL + "/v1/audio/voices?limit=" + std::to_string(pageSize) +
            "&offset=" + std::to_string(offset);
  req.headers.set("Authorization", bearer(c.apiKey));

  auto resp = sendSpeechRequest(ctx, req);
  if (!resp)
    return fail(resp.error());
  int status = resp->stream->status();
  if (status < 200 || status > 299)
    return fail(readMossError(*resp));
  auto body = readSpeechBody(*resp, kVoicePageBodyLimit);
  if (!body)
    return fail(body.error());
  VoicePageBody decoded;
  if (auto r = json::decode(body->bytes, decoded, body->truncated, kVoicePageBodyLimit); !r)
    return fail(r.error());

  VoicePage page;
  page.hasMore = decoded.hasMore;
  page.voices.reserve(decoded.data.size());
  for (auto &entry : decoded.data) {
    // An entry without an id cannot be requested, so a page may return fewer voices than the
    // service sent.
    if (entry.id.empty())
      continue;
    std::string name(text::trimSpace(entry.name));
    // The name is derived before the id is moved away below.
    if (name.empty())
      name = voiceNameFromID(entry.id);
    page.voices.push_back({std::move(entry.id), std::move(name)});
  }
  return page;
}

Result<std::vector<TTSVoice>> fetchAllVoices(const net::Context &ctx, const TTSConfig &c) {
  // The API key is part of this cache key, so a list fetched with one key is not shown for
  // another.
  std::string key = joinKey({c.baseURL, c.apiKey});
  if (auto cached = voiceLists().get(key))
    return std::move(*cached);

  // One time limit covers all batches together, not each page.
  net::Context call = ctx.withTimeout(kVoiceListTimeout);
  std::vector<TTSVoice> merged;
  bool finished = false;
  // The offset limit ends the loop even if the service keeps reporting more pages.
  for (int batch = 0; !finished && batch < kVoiceOffsetLimit;
       batch += kVoicePagesPerBatch * kVoicePageSize) {
    auto results = fetchBatch(call, batch, c);
    for (auto &r : results) {
      // One failed page fails the whole call before the cache is written, so a partial list is
      // never stored.
      if (r.err)
        return fail(std::move(*r.err));
      // An empty page or one without a successor stops further batches, but the remaining pages of
      // this batch are still merged.
      if (r.voices.empty() || !r.hasMore)
        finished = true;
      merged.insert(merged.end(), std::make_move_iterator(r.voices.begin()),
                    std::make_move_iterator(r.voices.end()));
    }
  }
  voiceLists().set(std::move(key), merged);
  return merged;
}

Result<std::string> firstVoice(const net::Context &ctx, const TTSConfig &c) {
  auto page = fetchVoicePage(ctx, 0, 1, c);
  if (!page)
    return fail(page.error());
  if (page->voices.empty())
    return fail(internalError(kNoAccountVoiceMessage));
  return page->voices.front().id;
}

} // namespace quor::service
