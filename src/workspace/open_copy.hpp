#pragma once
// Internal to the store: the state of one copy opened for reading in pieces. Every
// member is guarded by the store's lock.

#include "core/error.hpp"
#include "workspace/sqlite.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace quor::workspace {

struct OpenCopy {
  std::optional<Blob> blob; // while the copy is read from the database
  std::string kept;         // after a write came: the bytes from keptFrom on
  std::uint64_t keptFrom = 0;
  std::uint64_t neededFrom = 0; // bytes before this are not read again
  std::uint64_t size = 0;
  std::optional<Error> lost; // the bytes could not be kept
  const char *table = "";    // the row the copy was read from
  std::int64_t rowid = 0;
  std::optional<bool> compact; // the row's flag; none while it is not known

  // Takes the bytes still needed into memory and closes the database handle.
  void keep();
  Result<> read(std::uint64_t offset, std::span<char> out);
};

} // namespace quor::workspace
