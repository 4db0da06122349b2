#pragma once
// A ZIP file made in memory, entries in the order they are added. The EPUB container
// needs its first entry stored uncompressed with nothing but its name in its header, so
// the first entry is always stored and carries no extra fields.

#include "core/error.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace quor::exporting {

class ZipFile {
public:
  ZipFile();
  ~ZipFile();
  ZipFile(const ZipFile &) = delete;
  ZipFile &operator=(const ZipFile &) = delete;

  Result<void> addStored(std::string_view name, std::string_view data);
  Result<void> addDeflated(std::string_view name, std::string_view data);
  // The whole file; nothing may be added afterwards.
  Result<std::string> finish();

  struct Impl;

private:
  Result<void> add(std::string_view name, std::string_view data, bool deflate);
  std::unique_ptr<Impl> impl_;
};

// Removes the extra fields of the first entry's local header and moves the later
// offsets to match: the archive library writes a timestamp and owner field into every
// header, which the EPUB container forbids on its first entry.
Result<void> dropFirstEntryExtraFields(std::string &zip);

} // namespace quor::exporting
