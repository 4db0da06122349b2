/*
 * Builds the next application folder in three steps: copy the installed one, unpack the delta over
 * the copy, then delete what the delta's list names. The list arrives with the unpacking, so
 * removal has to come last. The first failure ends the work and leaves the new folder as far as it
 * got.
 */
#include "updater/delta.hpp"

#include "core/path.hpp"
#include "updater/unpack.hpp"

#include <fstream>
#include <sstream>
#include <string>

namespace quor::updater {

namespace {

namespace fs = std::filesystem;

Error deltaError(std::string text) {
  return invalidError(std::move(text));
}

// Deleting through a linked folder would reach outside the new folder.
bool passesThroughLink(const fs::path &root, const fs::path &rel) {
  // Checks each parent of the target but not the last element: for "a/b/c" it looks at "a" and
  // "a/b". A link in last place is fine, since remove_all deletes the link itself and not what it
  // points to.
  fs::path at = root;
  std::error_code ec;
  for (auto it = rel.begin(); it != rel.end() && std::next(it) != rel.end(); ++it) {
    at /= *it;
    if (fs::is_symlink(fs::symlink_status(at, ec)))
      return true;
  }
  return false;
}

Result<void> removeListed(const fs::path &fresh) {
  fs::path list = fresh / kDeltaRemovedList;
  std::error_code ec;
  // symlink_status does not follow links, so even a dangling link of this name counts as present
  // and is refused below.
  if (!fs::exists(fs::symlink_status(list, ec)))
    return {};
  if (!fs::is_regular_file(fs::symlink_status(list, ec)))
    return fail(deltaError(std::string(kDeltaRemovedList) + " is not a file"));
  std::ifstream in(list, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line.empty())
      continue;
    fs::path rel = pathFromUtf8(line).lexically_normal();
    // A line such as "a/.." normalizes to ".", which would delete the whole new folder.
    if (!isContainedPath(line) || rel.empty() || rel == "." || passesThroughLink(fresh, rel))
      return fail(deltaError("refused removal of \"" + line + "\""));
    fs::remove_all(fresh / rel, ec);
    if (ec)
      return fail(deltaError("remove " + line + ": " + ec.message()));
  }
  if (in.bad())
    return fail(deltaError("read " + std::string(kDeltaRemovedList)));
  fs::remove(list, ec);
  if (ec)
    return fail(deltaError("remove " + std::string(kDeltaRemovedList) + ": " + ec.message()));
  return {};
}

} // namespace

Result<void> applyDelta(const fs::path &current, const fs::path &archive, const fs::path &fresh,
                        const net::Context &ctx) {
  std::error_code ec;
  // Links are copied as links; without copy_symlinks their targets would be copied in their place.
  fs::copy(current, fresh, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (ec)
    return fail(deltaError("copy " + current.string() + ": " + ec.message()));
  if (auto r = unpackArchive(archive, fresh, ctx); !r)
    return r;
  return removeListed(fresh);
}

} // namespace quor::updater
