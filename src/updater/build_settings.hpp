#pragma once
// The default update feed and key fixed when the program is built; both empty in a
// development build.

#include <string>

namespace quor::updater {

struct UpdateSettings {
  std::string host;      // HTTPS origin of the default feed
  std::string publicKey; // Ed25519 public key, standard base64
};

UpdateSettings buildUpdateSettings();

} // namespace quor::updater
