// The update manifest: an accepted manifest has what an install needs (a version that
// is one, a url, a signature, a size from 1 B to 1 GiB; the same for each patch kept),
// and written back as JSON it reads as the same manifest.

#include "fuzz/support/fuzz_support.hpp"
#include "updater/manifest.hpp"
#include "updater/version.hpp"
#include "json/json.hpp"

namespace {

using namespace quor;

bool sizeInRange(std::int64_t size) {
  return size >= 1 && size <= updater::kMaxArchiveSize;
}

json::Json toJson(const updater::UpdateManifest &m) {
  json::Json v = {{"version", m.version}, {"notes", m.notes}, {"date", m.date},
                  {"url", m.url},         {"size", m.size},   {"signature", m.signature}};
  v["deltas"] = json::Json::array();
  for (const auto &d : m.deltas)
    v["deltas"].push_back(
        {{"from", d.from}, {"url", d.url}, {"size", d.size}, {"signature", d.signature}});
  return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char *>(data), size);
  auto m = updater::parseManifest(text);
  if (!m)
    return 0;
  fuzz::check(updater::compareVersions(m->version, m->version).has_value(),
              "the offered version is a version", m->version);
  fuzz::check(!m->url.empty() && !m->signature.empty() && sizeInRange(m->size),
              "the archive is described whole");
  for (const auto &d : m->deltas)
    fuzz::check(!d.from.empty() && !d.url.empty() && !d.signature.empty() && sizeInRange(d.size),
                "each patch kept is described whole");

  std::string again = toJson(*m).dump();
  auto back = updater::parseManifest(again);
  fuzz::check(back.has_value(), "a manifest written back still reads", again);
  fuzz::check(toJson(*back) == toJson(*m), "a manifest written back reads the same", again);
  return 0;
}
