#pragma once
// The workspace documents the clients save: each one unique, made again from its name
// alone (so a long run remembers a name and a hash, not megabytes), and written in the
// compact form the program gives back on a restore, so that "restored byte for byte"
// means equal bytes.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace soak {

struct DocumentName {
  int client = 0;
  std::uint64_t sequence = 0;
  std::size_t bytes = 0;
};

// A compact JSON object of exactly `name.bytes` bytes (at least 256) naming its client
// and sequence, with chapters of Chinese prose and no character the program escapes.
std::string makeDocument(const DocumentName &name);

// 64-bit FNV-1a.
std::uint64_t hashBytes(std::string_view bytes);

// Every document sent to be stored, by hash. A document is entered before its request
// leaves, so a copy the program stored and answered late is still known.
class Ledger {
public:
  void enter(std::uint64_t hash, const DocumentName &name);
  std::optional<DocumentName> find(std::uint64_t hash) const;
  std::size_t size() const;

private:
  mutable std::mutex mu_;
  std::unordered_map<std::uint64_t, DocumentName> byHash_;
};

} // namespace soak
