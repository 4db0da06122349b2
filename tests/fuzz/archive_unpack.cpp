// The release archive unpacker: for any archive bytes (tar, gzip'd or not), nothing is
// written outside the new folder. Around it lie a file that a link or a path could reach
// and a folder whose name starts like the new folder's; after each unpack they must be
// as they were, with no second name made for them, and the parent must hold nothing new.
// An unpack that succeeds leaves no link leading out of the new folder.

#include "fuzz/support/fuzz_support.hpp"
#include "net/context.hpp"
#include "support/test_support.hpp"
#include "updater/unpack.hpp"

#include <set>
#include <sys/stat.h>

namespace {

using namespace quor;
namespace fs = std::filesystem;

constexpr std::string_view kKeep = "kept as it was";

std::set<std::string> namesIn(const fs::path &dir) {
  std::set<std::string> names;
  for (const auto &e : fs::recursive_directory_iterator(dir))
    names.insert(e.path().lexically_relative(dir).string());
  return names;
}

// Entries may come with any permissions: folders are opened up again before they are
// listed or removed.
void openUp(const fs::path &p) {
  std::error_code ec;
  if (fs::is_symlink(p, ec) || !fs::is_directory(p, ec))
    return;
  fs::permissions(p, fs::perms::owner_all, fs::perm_options::add, ec);
  for (const auto &e : fs::directory_iterator(p, ec))
    openUp(e.path());
}

bool leadsOut(const fs::path &link, const fs::path &folder) {
  std::error_code ec;
  auto resolved = fs::weakly_canonical(link, ec);
  return ec || !resolved.string().starts_with(folder.string() + "/");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const fs::path root = fuzz::scratchDir() / "unpack";
  const fs::path target = root / "new", neighbour = root / "new-old";
  openUp(root);
  fs::remove_all(root);
  fs::create_directories(target);
  fs::create_directories(neighbour);
  test::writeFile(root / "keep.txt", kKeep);
  test::writeFile(neighbour / "keep.txt", kKeep);
  test::writeFile(root / "release.tar.gz",
                  std::string_view(reinterpret_cast<const char *>(data), size));
  const auto before = namesIn(root);

  auto unpacked =
      updater::unpackArchive(root / "release.tar.gz", target, net::Context::background());
  openUp(root);

  for (const auto &name : namesIn(root))
    fuzz::check(before.count(name) || name.starts_with("new/"),
                "nothing is written beside the folder", name);
  for (const auto &keep : {root / "keep.txt", neighbour / "keep.txt"}) {
    struct stat st {};
    fuzz::check(::lstat(keep.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1,
                "a file beside the folder keeps its one name", keep.string());
    fuzz::check(test::readFile(keep) == kKeep, "a file beside the folder is unchanged");
  }
  if (unpacked)
    for (const auto &e : fs::recursive_directory_iterator(target))
      fuzz::check(!e.is_symlink() || !leadsOut(e.path(), fs::canonical(target)),
                  "an unpacked link stays inside", e.path().string());
  return 0;
}
