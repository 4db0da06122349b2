#pragma once
// A file read in order as a byte stream.

#include "core/error.hpp"
#include "net/byte_reader.hpp"

#include <filesystem>
#include <memory>

namespace quor::updater {

// Fails as the file system does: "open <path>: No such file or directory".
Result<std::unique_ptr<net::ByteReader>> openFileReader(const std::filesystem::path &path);

} // namespace quor::updater
