#pragma once
// Release signatures: Ed25519 over the SHA-256 digest of an archive's bytes.

#include "core/error.hpp"

#include <array>
#include <memory>
#include <string_view>

namespace quor::updater {

using PublicKey = std::array<unsigned char, 32>;
using Digest = std::array<unsigned char, 32>;

// The 32 bytes of a public key written as 44 characters of standard base64.
Result<PublicKey> decodePublicKey(std::string_view base64);

// Succeeds only when `signatureBase64` (standard base64) is the signature of `digest`
// made with the private half of `key`.
Result<void> verifyDigest(const Digest &digest, std::string_view signatureBase64,
                          const PublicKey &key);

// SHA-256, fed piece by piece.
class DigestBuilder {
public:
  DigestBuilder();
  ~DigestBuilder();
  void add(std::string_view bytes);
  Digest finish();

private:
  struct State;
  std::unique_ptr<State> state_;
};

} // namespace quor::updater
