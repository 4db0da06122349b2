#include "updater/swap.hpp"

#include "core/last_error.hpp"

#include <windows.h>

#include <vector>

namespace quor::updater {

namespace fs = std::filesystem;

namespace {

bool move(const fs::path &from, const fs::path &to) {
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

std::string moveFailure(const fs::path &from, const fs::path &to) {
  return "rename " + from.string() + " " + to.string() + ": " + lastErrorText();
}

// The names directly inside `dir`.
Result<std::vector<fs::path>> entries(const fs::path &dir) {
  std::vector<fs::path> names;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename());
  if (ec)
    return fail(internalError("read " + dir.string() + ": " + ec.message()));
  return names;
}

// Moves each of `names` from `from` back to `to`; best effort, for undoing.
void moveBack(const std::vector<fs::path> &names, const fs::path &from, const fs::path &to) {
  for (const auto &n : names)
    move(from / n, to / n);
}

} // namespace

// Windows cannot rename a folder while a program inside it runs, but it can rename the
// running program's file. So the folder stays and its entries move: the old ones into
// `aside`, then the new ones in. Should a step fail, what moved goes back.
Result<void> swapFolders(const fs::path &appDir, const fs::path &fresh, const fs::path &aside) {
  auto old = entries(appDir);
  if (!old)
    return fail(old.error());
  auto incoming = entries(fresh);
  if (!incoming)
    return fail(incoming.error());
  if (!CreateDirectoryW(aside.c_str(), nullptr))
    return fail(internalError("create " + aside.string() + ": " + lastErrorText()));

  std::vector<fs::path> movedOut;
  for (const auto &n : *old) {
    if (!move(appDir / n, aside / n)) {
      std::string why = moveFailure(appDir / n, aside / n);
      moveBack(movedOut, aside, appDir);
      return fail(internalError(why));
    }
    movedOut.push_back(n);
  }
  std::vector<fs::path> movedIn;
  for (const auto &n : *incoming) {
    if (!move(fresh / n, appDir / n)) {
      std::string why = moveFailure(fresh / n, appDir / n);
      moveBack(movedIn, appDir, fresh);
      moveBack(movedOut, aside, appDir);
      return fail(internalError(why));
    }
    movedIn.push_back(n);
  }
  return {};
}

} // namespace quor::updater
