#pragma once
// Standard serving of one file: content type from the extension or the first bytes,
// Last-Modified with If-Modified-Since, single byte ranges, and a redirect of any path
// ending in "/index.html" to the same folder.

#include "net/request.hpp"
#include "net/response.hpp"

#include <filesystem>
#include <string_view>

namespace quor::net {

void serveFile(Request &req, ResponseWriter &w, const std::filesystem::path &file);

// The content type for a file name by its extension; empty when unknown.
std::string_view contentTypeByExtension(std::string_view fileName);
// The content type of data from its first bytes.
std::string_view sniffContentType(std::string_view head);

// "Mon, 02 Jan 2006 15:04:05 GMT" for a UTC time in seconds; and back.
std::string httpDate(std::int64_t unixSeconds);
std::optional<std::int64_t> parseHttpDate(std::string_view text);

} // namespace quor::net
