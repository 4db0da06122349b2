// ".env" files: loading one never changes a variable that is already set, sets only
// names written in the file to values written in it, and reads a file of any bytes.
// Variables it sets are removed again after each input.

#include "fuzz/support/fuzz_support.hpp"
#include "service/env.hpp"
#include "support/test_support.hpp"

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

extern char **environ;

namespace {

std::set<std::string> environment() {
  std::set<std::string> entries;
  for (char **e = environ; *e != nullptr; ++e)
    entries.insert(*e);
  return entries;
}

constexpr const char *kKept = "QUOR_FUZZ_ALREADY_SET";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  using namespace quor;
  std::string_view text(reinterpret_cast<const char *>(data), size);
  ::setenv(kKept, "kept", 1);
  const auto path = fuzz::scratchDir() / ".env";
  test::writeFile(path, text);

  auto before = environment();
  service::loadDotEnv(path.string());
  auto after = environment();

  fuzz::check(before.size() <= after.size(), "no variable is removed");
  fuzz::check(std::strcmp(std::getenv(kKept), "kept") == 0, "a set variable is kept");
  for (const auto &entry : after) {
    if (before.count(entry))
      continue;
    auto eq = entry.find('=');
    std::string name = entry.substr(0, eq), value = entry.substr(eq + 1);
    fuzz::check(text.find(name) != std::string_view::npos &&
                    text.find(value) != std::string_view::npos,
                "a variable set comes from the file", entry);
    if (before.count(name + "="))
      ::setenv(name.c_str(), "", 1); // it was set, empty, before
    else
      ::unsetenv(name.c_str());
  }
  return 0;
}
