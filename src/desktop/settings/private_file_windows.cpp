#include "desktop/settings/private_file.hpp"

#include "core/last_error.hpp"
#include "core/path.hpp"

#include <windows.h>
// The security descriptor conversions need the base declarations first.
#include <sddl.h>

#include <memory>

namespace quor::desktop {

namespace fs = std::filesystem;

namespace {

Error systemError(std::string_view op, const std::string &path) {
  return internalError(std::string(op) + " " + path + ": " + lastErrorText());
}

struct LocalFreer {
  void operator()(void *p) const { LocalFree(p); }
};

// A protected access list with one entry: full access for the current user. Nothing is
// inherited from the parent folder, so neither other users nor administrators' groups
// are granted anything. Null when the user cannot be found (the caller then uses the
// folder's inherited list, which in the user's profile is private already).
std::unique_ptr<void, LocalFreer> ownerOnlyDescriptor() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
    return nullptr;
  alignas(TOKEN_USER) char buf[256];
  DWORD size = 0;
  bool found = GetTokenInformation(token, TokenUser, buf, sizeof buf, &size);
  CloseHandle(token);
  if (!found)
    return nullptr;
  wchar_t *sid = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER *>(buf)->User.Sid, &sid))
    return nullptr;
  std::wstring sddl = L"D:P(A;OICI;FA;;;" + std::wstring(sid) + L")";
  LocalFree(sid);
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd,
                                                            nullptr))
    return nullptr;
  return std::unique_ptr<void, LocalFreer>(sd);
}

class OwnerOnly {
public:
  OwnerOnly() : sd_(ownerOnlyDescriptor()), sa_{sizeof sa_, sd_.get(), FALSE} {}
  SECURITY_ATTRIBUTES *get() { return sd_ ? &sa_ : nullptr; }
  PSECURITY_DESCRIPTOR descriptor() const { return sd_.get(); }

private:
  std::unique_ptr<void, LocalFreer> sd_;
  SECURITY_ATTRIBUTES sa_;
};

} // namespace

Result<void> makePrivateDirs(const fs::path &dir) {
  std::error_code ec;
  if (dir.empty() || fs::is_directory(dir, ec))
    return {};
  if (auto r = makePrivateDirs(dir.parent_path()); !r)
    return r;
  OwnerOnly access;
  if (CreateDirectoryW(dir.c_str(), access.get()))
    return {};
  if (GetLastError() == ERROR_ALREADY_EXISTS && fs::is_directory(dir, ec))
    return {};
  return fail(systemError("mkdir", dir.string()));
}

Result<void> writePrivateFile(const std::string &path, std::string_view bytes) {
  auto native = pathFromUtf8(path);
  OwnerOnly access;
  HANDLE file = CreateFileW(native.c_str(), GENERIC_WRITE | WRITE_DAC, 0, access.get(),
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return fail(systemError("open", path));
  Result<void> r;
  // A stale file keeps its old access list on CREATE_ALWAYS: set ours again.
  if (access.descriptor() &&
      !SetKernelObjectSecurity(file, DACL_SECURITY_INFORMATION, access.descriptor()))
    r = fail(systemError("chmod", path));
  while (r && !bytes.empty()) {
    DWORD put = 0;
    DWORD want = bytes.size() > MAXDWORD ? MAXDWORD : static_cast<DWORD>(bytes.size());
    if (!WriteFile(file, bytes.data(), want, &put, nullptr))
      r = fail(systemError("write", path));
    bytes.remove_prefix(put);
  }
  if (r && !FlushFileBuffers(file))
    r = fail(systemError("sync", path));
  if (!CloseHandle(file) && r)
    r = fail(systemError("close", path));
  return r;
}

// Replaces in one step, and returns only once the move itself is on the disk.
Result<void> replaceFile(const std::string &from, const std::string &to) {
  if (!MoveFileExW(pathFromUtf8(from).c_str(), pathFromUtf8(to).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return fail(internalError("rename " + from + " " + to + ": " + lastErrorText()));
  return {};
}

void removeFile(const std::string &path) {
  DeleteFileW(pathFromUtf8(path).c_str());
}

} // namespace quor::desktop
