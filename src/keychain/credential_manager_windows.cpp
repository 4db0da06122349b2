/*
 * Implements the three keyring operations on the Windows credential calls. Each one checks its
 * arguments against the limits in the credential rules, builds the wide target name from service
 * and account, makes one system call and maps a failure through credentialError. The object holds
 * no state of its own.
 */
#include "keychain/credential_manager.hpp"

#include "core/utf16.hpp"
#include "keychain/credential_rules.hpp"

#include <windows.h>
// The credential declarations need the base ones first.
#include <wincred.h>

#include <string>

namespace quor::keychain {

namespace {

class CredentialManagerBackend : public Backend {
public:
  Result<void> write(std::string_view service, std::string_view account,
                     std::string_view secret) override {
    // Runs before the size is narrowed to DWORD below; a secret that passes has at most 2560
    // bytes, so the cast loses nothing.
    if (auto r = checkCredentialWrite(service, secret); !r)
      return r;
    std::wstring target = widen(credentialTarget(service, account));
    std::wstring user = widen(account);
    CREDENTIALW cred{};
    cred.Type = kCredentialTypeGeneric;
    // The structure only borrows these buffers, so target and user must live until CredWriteW
    // returns.
    cred.TargetName = target.data();
    cred.UserName = user.data();
    cred.CredentialBlobSize = static_cast<DWORD>(secret.size());
    // The field's type is a non-const pointer, hence the const_cast; CredWriteW takes the blob as
    // input.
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
    // Built from pointer and length because the blob has no terminator and may hold zero bytes.
    // The copy must come before CredFree, which releases the memory cred points to.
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
