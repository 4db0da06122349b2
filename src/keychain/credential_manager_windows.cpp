#include "keychain/credential_manager.hpp"

#ifdef _WIN32

#include "keychain/credential_rules.hpp"

#include <wincred.h>
#include <windows.h>

#include <string>

namespace quor::keychain {

namespace {

// Target and user names go to the wide-character API; the secret stays bytes.
std::wstring widen(std::string_view utf8) {
  if (utf8.empty())
    return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

class CredentialManagerBackend : public Backend {
public:
  Result<void> write(std::string_view service, std::string_view account,
                     std::string_view secret) override {
    if (auto r = checkCredentialWrite(service, secret); !r)
      return r;
    std::wstring target = widen(credentialTarget(service, account));
    std::wstring user = widen(account);
    CREDENTIALW cred{};
    cred.Type = kCredentialTypeGeneric;
    cred.TargetName = target.data();
    cred.UserName = user.data();
    cred.CredentialBlobSize = static_cast<DWORD>(secret.size());
    cred.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char *>(secret.data()));
    cred.Persist = kPersistLocalMachine;
    if (!CredWriteW(&cred, 0))
      return fail(credentialError(GetLastError(), "write"));
    return {};
  }

  Result<std::string> read(std::string_view service, std::string_view account) override {
    if (auto r = checkCredentialService(service); !r)
      return fail(r.error());
    std::wstring target = widen(credentialTarget(service, account));
    PCREDENTIALW cred = nullptr;
    if (!CredReadW(target.c_str(), kCredentialTypeGeneric, 0, &cred))
      return fail(credentialError(GetLastError(), "read"));
    std::string secret(reinterpret_cast<const char *>(cred->CredentialBlob),
                       cred->CredentialBlobSize);
    CredFree(cred);
    return secret;
  }

  Result<void> remove(std::string_view service, std::string_view account) override {
    if (auto r = checkCredentialService(service); !r)
      return r;
    std::wstring target = widen(credentialTarget(service, account));
    if (!CredDeleteW(target.c_str(), kCredentialTypeGeneric, 0))
      return fail(credentialError(GetLastError(), "delete"));
    return {};
  }
};

} // namespace

std::shared_ptr<Backend> credentialManagerBackend() {
  return std::make_shared<CredentialManagerBackend>();
}

} // namespace quor::keychain

#endif
