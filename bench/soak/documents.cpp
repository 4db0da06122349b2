/*
 * Builds JSON documents of an exact byte length from a short name and records which name a content
 * hash belongs to. A document depends only on its name, so it can be rebuilt for comparison
 * instead of being stored. The caller connects the parts: make the document, hash it, enter hash
 * and name, and later look up the hash of bytes read back. The ledger's methods lock its mutex, so
 * threads can share one.
 */
#include "documents.hpp"

#include <algorithm>

namespace soak {

namespace {

// The doubled backslash leaves a JSON \n escape in the text, so it can be pasted into a JSON
// string as it is.
constexpr std::string_view kProse = "夜色沉沉，她推开门，风从山口吹来，带着雪的气味。"
                                    "\\n“你来晚了。”他说，没有回头。灯下的旧信纸写满了名字。";

// One chapter: title, word count and prose. `salt` varies the prose's start so that
// documents differ throughout, not only in their first bytes.
std::string chapter(std::uint64_t index, std::uint64_t salt) {
  std::string c = "{\"id\":" + std::to_string(index) + ",\"title\":\"第" +
                  std::to_string(index + 1) +
                  "章\",\"words\":" + std::to_string(1200 + salt % 700) + ",\"content\":\"" +
                  std::to_string(salt) + "：";
  for (int i = 0; i < 24; ++i)
    c += kProse;
  c += "\"}";
  return c;
}

} // namespace

std::string makeDocument(const DocumentName &name) {
  // At least 256 bytes, so the fixed fields always fit and the padding length below can't go
  // negative.
  const std::size_t size = std::max<std::size_t>(name.bytes, 256);
  std::string d = "{\"client\":" + std::to_string(name.client) +
                  ",\"sequence\":" + std::to_string(name.sequence) +
                  ",\"version\":3,\"chapters\":[";
  const std::string tail = "],\"pad\":\"";
  const std::uint64_t salt = name.sequence * 7919 + static_cast<std::uint64_t>(name.client);
  for (std::uint64_t i = 0;; ++i) {
    std::string c = chapter(i, salt + i);
    // Keeps room for a comma (1), the tail and the closing quote and brace (2). A chapter has over
    // 3700 bytes, so smaller documents hold only padding.
    if (d.size() + c.size() + 1 + tail.size() + 2 > size)
      break;
    if (i > 0)
      d += ',';
    d += c;
  }
  d += tail;
  d.append(size - d.size() - 2, 'x');
  d += "\"}";
  return d;
}

// 64-bit FNV-1a; the multiplication is meant to wrap.
std::uint64_t hashBytes(std::string_view bytes) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

void Ledger::enter(std::uint64_t hash, const DocumentName &name) {
  std::lock_guard lock(mu_);
  // Entering a hash again replaces its name.
  byHash_[hash] = name;
}

std::optional<DocumentName> Ledger::find(std::uint64_t hash) const {
  std::lock_guard lock(mu_);
  auto it = byHash_.find(hash);
  if (it == byHash_.end())
    return std::nullopt;
  // Returns a copy, which stays valid after the lock is released.
  return it->second;
}

std::size_t Ledger::size() const {
  std::lock_guard lock(mu_);
  return byHash_.size();
}

} // namespace soak
