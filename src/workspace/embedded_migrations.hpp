#pragma once
// The SQL migrations compiled into the program, sorted by file name.

#include <string_view>
#include <vector>

namespace quor::workspace {

struct EmbeddedFile {
  std::string_view name;
  std::string_view text;
};

const std::vector<EmbeddedFile> &embeddedMigrations();

} // namespace quor::workspace
