#pragma once
// A plain HTTP GET that only asks whether anything answers: true once the first bytes
// of a response arrive. No time limit of its own.

#include <cstdint>
#include <string>

namespace quor::net {

bool probeHTTP(const std::string &host, std::uint16_t port, const std::string &path);

} // namespace quor::net
