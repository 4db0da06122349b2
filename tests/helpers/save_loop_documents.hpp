#pragma once
// The documents the save-loop helper writes, so that the crash test can tell exactly
// which save a stored copy came from and whether it arrived whole.

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quor::test {

// Distinct for every (round, seq), between about 1 KiB and 1 MiB, so that kills land
// in the middle of writes of every size.
inline std::string saveLoopDocument(int round, int seq) {
  const std::size_t padding =
      1000 + (static_cast<std::size_t>(seq) * 7919 + static_cast<std::size_t>(round) * 104729) %
                 (1024 * 1024);
  std::string doc =
      "{\"round\":" + std::to_string(round) + ",\"seq\":" + std::to_string(seq) + ",\"pad\":\"";
  doc.reserve(doc.size() + padding + 2);
  for (std::size_t i = 0; i < padding; ++i)
    doc.push_back(static_cast<char>('a' + (i + static_cast<std::size_t>(seq)) % 26));
  doc += "\"}";
  return doc;
}

inline std::string saveLoopVersion(int round, int seq) {
  return "r" + std::to_string(round) + "-" + std::to_string(seq);
}

// The (round, seq) a document claims to be, read from its head.
inline std::optional<std::pair<int, int>> saveLoopDocumentId(std::string_view doc) {
  int round = 0, seq = 0;
  std::string head(doc.substr(0, 64));
  if (std::sscanf(head.c_str(), "{\"round\":%d,\"seq\":%d", &round, &seq) != 2)
    return std::nullopt;
  return std::pair{round, seq};
}

} // namespace quor::test
