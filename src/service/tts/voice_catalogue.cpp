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

struct voiceEntry {
  std::string ID;
  std::string Name;
};

struct voicePageBody {
  std::vector<voiceEntry> Data;
  bool HasMore = false;
};

Result<void> bindJSON(const json::Json &v, voiceEntry &e) {
  return json::Members(v).text("id", e.ID).text("name", e.Name).done();
}

Result<void> bindJSON(const json::Json &v, voicePageBody &b) {
  return json::Members(v).field("data", b.Data).flag("has_more", b.HasMore).done();
}

pageResult fetchForBatch(const net::Context &ctx, int index, int offset, const ttsConfig &c) {
  pageResult r;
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
std::array<pageResult, kVoicePagesPerBatch> fetchBatch(const net::Context &ctx, int batchOffset,
                                                       const ttsConfig &c) {
  std::array<pageResult, kVoicePagesPerBatch> results;
  std::vector<std::thread> tasks;
  tasks.reserve(kVoicePagesPerBatch);
  for (int i = 0; i < kVoicePagesPerBatch; ++i) {
    int offset = batchOffset + i * kVoicePageSize;
    try {
      tasks.emplace_back(
          [&results, &ctx, &c, i, offset] { results[i] = fetchForBatch(ctx, i, offset, c); });
    } catch (const std::system_error &e) {
      results[i].index = i;
      results[i].err = internalError(std::string("cannot start a page fetch: ") + e.what());
    }
  }
  for (auto &t : tasks)
    t.join();
  return results;
}

} // namespace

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

Result<voicePage> fetchVoicePage(const net::Context &ctx, int offset, int pageSize,
                                 const ttsConfig &c) {
  net::HttpRequest req;
  req.method = "GET";
  req.url = c.BaseURL + "/v1/audio/voices?limit=" + std::to_string(pageSize) +
            "&offset=" + std::to_string(offset);
  req.headers.set("Authorization", bearer(c.APIKey));

  auto resp = sendSpeechRequest(ctx, req);
  if (!resp)
    return fail(resp.error());
  int status = resp->stream->status();
  if (status < 200 || status > 299)
    return fail(readMossError(*resp));
  auto body = readSpeechBody(*resp, kVoicePageBodyLimit);
  if (!body)
    return fail(body.error());
  voicePageBody decoded;
  if (auto r = json::decode(body->bytes, decoded, body->truncated, kVoicePageBodyLimit); !r)
    return fail(r.error());

  voicePage page;
  page.hasMore = decoded.HasMore;
  page.voices.reserve(decoded.Data.size());
  for (auto &entry : decoded.Data) {
    if (entry.ID.empty())
      continue;
    std::string name(text::trimSpace(entry.Name));
    if (name.empty())
      name = voiceNameFromID(entry.ID);
    page.voices.push_back({std::move(entry.ID), std::move(name)});
  }
  return page;
}

Result<std::vector<ttsVoice>> fetchAllVoices(const net::Context &ctx, const ttsConfig &c) {
  std::string key = joinKey({c.BaseURL, c.APIKey});
  if (auto cached = voiceLists().get(key))
    return std::move(*cached);

  net::Context call = ctx.withTimeout(kVoiceListTimeout);
  std::vector<ttsVoice> merged;
  bool finished = false;
  for (int batch = 0; !finished && batch < kVoiceOffsetLimit;
       batch += kVoicePagesPerBatch * kVoicePageSize) {
    auto results = fetchBatch(call, batch, c);
    for (auto &r : results) {
      if (r.err)
        return fail(std::move(*r.err));
      if (r.voices.empty() || !r.hasMore)
        finished = true;
      merged.insert(merged.end(), std::make_move_iterator(r.voices.begin()),
                    std::make_move_iterator(r.voices.end()));
    }
  }
  voiceLists().set(std::move(key), merged);
  return merged;
}

Result<std::string> firstVoice(const net::Context &ctx, const ttsConfig &c) {
  auto page = fetchVoicePage(ctx, 0, 1, c);
  if (!page)
    return fail(page.error());
  if (page->voices.empty())
    return fail(internalError(kNoAccountVoiceMessage));
  return page->voices.front().ID;
}

} // namespace quor::service
