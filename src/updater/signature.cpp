/*
 * Computes SHA-256 digests piece by piece and checks detached Ed25519 signatures over them. Keys
 * and signatures come as base64 through one strict decoder and must then have their exact length.
 * A DigestBuilder takes the bytes in order through add() and gives its result once: after finish()
 * its state is used up.
 */
#include "updater/signature.hpp"

#include <sodium.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quor::updater {

namespace {

void initSodium() {
  static std::once_flag once;
  // Below zero only when no random source exists, which verifying does not need.
  std::call_once(once, [] { [[maybe_unused]] int r = sodium_init(); });
}

// Standard base64 with padding and nothing else around it.
std::optional<std::vector<unsigned char>> decodeBase64(std::string_view text) {
  initSodium();
  // Four characters carry three bytes, so this is always enough: 44 characters of a key get 36
  // bytes for 32.
  std::vector<unsigned char> out(text.size() * 3 / 4 + 3);
  std::size_t len = 0;
  const char *end = nullptr;
  // Given `end`, sodium stops at the first foreign character and still reports success, so
  // leftover text has to be caught by comparing `end`.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(len);
  return out;
}

Error signatureError(std::string text) {
  return invalidError(std::move(text));
}

} // namespace

// Defined here so that the header does not need sodium's.
struct DigestBuilder::State {
  crypto_hash_sha256_state sha;
};

Result<PublicKey> decodePublicKey(std::string_view base64) {
  auto bytes = decodeBase64(base64);
  // The exact length keeps the copy below within the array and leaves no byte of it unset.
  if (!bytes || bytes->size() != crypto_sign_PUBLICKEYBYTES)
    return fail(signatureError("update public key is not 32 bytes of standard base64"));
  PublicKey key;
  std::copy(bytes->begin(), bytes->end(), key.begin());
  return key;
}

Result<void> verifyDigest(const Digest &digest, std::string_view signatureBase64,
                          const PublicKey &key) {
  auto sig = decodeBase64(signatureBase64);
  // The verify call takes no signature length and reads 64 bytes, so a shorter one must be stopped
  // here.
  if (!sig || sig->size() != crypto_sign_BYTES)
    return fail(signatureError("signature is not 64 bytes of standard base64"));
  if (crypto_sign_verify_detached(sig->data(), digest.data(), digest.size(), key.data()) != 0)
    return fail(signatureError("signature does not verify"));
  return {};
}

DigestBuilder::DigestBuilder() : state_(std::make_unique<State>()) {
  initSodium();
  crypto_hash_sha256_init(&state_->sha);
}

DigestBuilder::~DigestBuilder() = default;

void DigestBuilder::add(std::string_view bytes) {
  crypto_hash_sha256_update(&state_->sha, reinterpret_cast<const unsigned char *>(bytes.data()),
                            bytes.size());
}

Digest DigestBuilder::finish() {
  Digest d;
  crypto_hash_sha256_final(&state_->sha, d.data());
  return d;
}

} // namespace quor::updater
