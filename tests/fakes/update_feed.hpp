#pragma once
// A fake update feed: signing keys made on the spot, tar.gz archives with any entries
// (hostile ones included), and a feed folder holding the manifest and its archives.

#include "json/json.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quor::test {

struct SigningKey {
  std::string publicKey; // standard base64, as the updater takes it
  std::string secret;    // the raw Ed25519 secret key
};

SigningKey makeSigningKey();
// Ed25519 over the SHA-256 digest of `bytes`, standard base64.
std::string signRelease(std::string_view bytes, const SigningKey &key);

struct TarEntry {
  enum class Kind { File, Folder, Symlink, Hardlink };
  std::string name;
  std::string content; // a file's bytes, or the target of a link
  Kind kind = Kind::File;
  int mode = 0644;
};

std::string tarGz(const std::vector<TarEntry> &entries);
// The folder's contents at the archive root, links kept as links.
std::string tarGzOfFolder(const std::filesystem::path &dir);

// Writes `bytes` as `name` into the feed folder and gives the manifest members that
// describe it: {"url": name, "size": ..., "signature": ...}.
json::Json publish(const std::filesystem::path &feed, const std::string &name,
                   const std::string &bytes, const SigningKey &key);
// Writes the manifest under this build's manifest name.
void writeManifest(const std::filesystem::path &feed, const json::Json &manifest);

} // namespace quor::test
