// The settings files: whatever a model or speech settings file holds, a record read
// from it, written back the way a save writes it and read again is the same record, and
// the file written is JSON whose first value is the whole file. The first input byte
// picks the record kind.

#include "desktop/settings/settings_file.hpp"
#include "fuzz/support/fuzz_support.hpp"
#include "service/overrides.hpp"
#include "service/tts/tts_config.hpp"
#include "json/reader.hpp"
#include "json/scanner.hpp"

namespace {

using namespace quor;

template <class Record> void roundTrip(std::string_view text) {
  Record record;
  if (!json::decode(text, record))
    return;
  const std::string path = (fuzz::scratchDir() / "settings.json").string();
  auto wrote = desktop::writeSecretFile(path, service::toJSON(record));
  fuzz::check(wrote.has_value(), "a settings file is written", wrote ? "" : wrote.error().message);
  auto stored = desktop::readSettingsFile(path);
  fuzz::check(stored.has_value(), "a settings file written is read");
  auto scan = json::scanFirstValue(*stored);
  fuzz::check(scan.status == json::ScanStatus::Ok && scan.span.begin == 0 &&
                  scan.span.end == stored->size(),
              "the file is one JSON value, nothing after it", *stored);
  Record again;
  fuzz::check(json::decode(*stored, again).has_value(), "a file written decodes", *stored);
  fuzz::check(service::toJSON(again) == service::toJSON(record), "a file written reads the same",
              *stored);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzz::Input in(data, size);
  if (in.byte() & 1)
    roundTrip<service::TTSOverrides>(in.rest());
  else
    roundTrip<service::Overrides>(in.rest());
  return 0;
}
