#include "core/environment.hpp"

#include "core/utf16.hpp"

#include <cstdlib>

namespace quor {

// The C runtime's wide copy of the environment, which it keeps in step with the system's.
std::string getEnv(std::string_view name) {
  const wchar_t *v = _wgetenv(widen(name).c_str());
  return v ? narrow(v) : std::string();
}

void setEnv(const std::string &name, const std::string &value) {
  _wputenv_s(widen(name).c_str(), widen(value).c_str());
}

void unsetEnv(const std::string &name) {
  _wputenv_s(widen(name).c_str(), L"");
}

} // namespace quor
