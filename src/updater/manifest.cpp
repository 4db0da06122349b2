/*
 * Turns a feed's JSON text into an UpdateManifest and names the manifest file that suits this
 * build. Parsing is strict about the full archive, where a missing or wrong member refuses the
 * whole manifest, and lenient about single deltas, which are dropped one by one.
 */
#include "updater/manifest.hpp"

#include "updater/build_target.hpp"

#include "updater/version.hpp"
#include "json/json.hpp"

namespace quor::updater {

namespace {

Error manifestError(std::string text) {
  return invalidError("update manifest: " + std::move(text));
}

// An optional text member: absent or null reads as empty, any other type is an error.
Result<std::string> textMember(const json::Json &object, const char *name) {
  auto it = object.find(name);
  if (it == object.end() || it->is_null())
    return std::string();
  if (!it->is_string())
    return fail(manifestError(std::string(name) + " is not a text"));
  return it->get<std::string>();
}

// The size of an archive: an integer from 1 to 1 GiB, or nothing.
std::optional<std::int64_t> sizeMember(const json::Json &object) {
  auto it = object.find("size");
  if (it == object.end() || !it->is_number_integer())
    return std::nullopt;
  // Large values are compared while still unsigned, so the signed conversion below stays in range.
  // 1073741824 passes and 1073741825 does not; 1024.0 was already refused above, as it is not an
  // integer.
  if (it->is_number_unsigned() && it->get<std::uint64_t>() > std::uint64_t(kMaxArchiveSize))
    return std::nullopt;
  auto size = it->get<std::int64_t>();
  if (size < 1 || size > kMaxArchiveSize)
    return std::nullopt;
  return size;
}

// Gives nothing instead of an error, so a faulty entry costs only that delta and the full archive
// stays on offer.
std::optional<UpdateDelta> usableDelta(const json::Json &entry) {
  if (!entry.is_object())
    return std::nullopt;
  UpdateDelta d;
  auto from = textMember(entry, "from"), url = textMember(entry, "url"),
       signature = textMember(entry, "signature");
  auto size = sizeMember(entry);
  if (!from || !url || !signature || !size || from->empty() || url->empty() || signature->empty())
    return std::nullopt;
  return UpdateDelta{*from, *url, *size, *signature};
}

} // namespace

Result<UpdateManifest> parseManifest(std::string_view text) {
  // With exceptions turned off, bad JSON comes back as a discarded value.
  auto v = json::Json::parse(text, nullptr, false);
  if (v.is_discarded())
    return fail(manifestError("not valid JSON"));
  if (!v.is_object())
    return fail(manifestError("not a JSON object"));

  UpdateManifest m;
  for (auto [name, field] :
       {std::pair{"version", &m.version}, std::pair{"notes", &m.notes}, std::pair{"date", &m.date},
        std::pair{"url", &m.url}, std::pair{"signature", &m.signature}}) {
    auto value = textMember(v, name);
    if (!value)
      return fail(value.error());
    *field = std::move(*value);
  }
  // Absent, null and "" have all become empty text by now, so one test refuses the three. Notes
  // and date may stay empty.
  for (auto [name, field] : {std::pair{"version", &m.version}, std::pair{"url", &m.url},
                             std::pair{"signature", &m.signature}})
    if (field->empty())
      return fail(manifestError(std::string("incomplete, no ") + name));
  // The result of comparing the version with itself does not matter; the call fails when the text
  // is not a version.
  if (auto r = compareVersions(m.version, m.version); !r)
    return fail(manifestError(r.error().text()));
  auto size = sizeMember(v);
  if (!size)
    return fail(
        manifestError("size must be an integer from 1 to " + std::to_string(kMaxArchiveSize)));
  m.size = *size;

  if (auto it = v.find("deltas"); it != v.end() && !it->is_null()) {
    // Absent or null means no deltas, but any other type than a list refuses the manifest.
    if (!it->is_array())
      return fail(manifestError("deltas is not a list"));
    for (const auto &entry : *it)
      if (auto d = usableDelta(entry))
        m.deltas.push_back(std::move(*d));
  }
  return m;
}

// Both feeds ask for this name, for example "update-linux-amd64.json", so a feed must publish its
// manifest under exactly this spelling.
std::string manifestFileName() {
  std::string name = "update-";
  name.append(buildPlatform());
  name += '-';
  name.append(buildArch());
  name += ".json";
  return name;
}

} // namespace quor::updater
