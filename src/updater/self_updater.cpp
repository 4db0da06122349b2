/*
 * Checks a feed for a newer release and puts it in place of the application folder. install()
 * makes a work folder beside that folder and tries a delta made for the running version, then the
 * full archive; both ways fetch, verify and unpack into `new` and end in putInPlace(). mu_ is held
 * briefly for shared state, installMu_ for a whole install. That split lets finishForExit() cancel
 * a running install through mu_ and then wait for it on installMu_, before it starts the new
 * program if relaunch() asked for that.
 */
#include "updater/self_updater.hpp"

#include "core/log.hpp"
#include "updater/delta.hpp"
#include "updater/download.hpp"
#include "updater/folder_ops.hpp"
#include "updater/https_feed.hpp"
#include "updater/relaunch.hpp"
#include "updater/swap.hpp"
#include "updater/unpack.hpp"
#include "updater/version.hpp"

namespace quor::updater {

namespace {

namespace fs = std::filesystem;

Error wrapped(std::string_view what, const Error &e) {
  Error out = e;
  out.message = std::string(what) + ": " + e.message;
  return out;
}

// A new folder beside `appDir`, named after it, or an error.
Result<fs::path> makeFolderBeside(const fs::path &appDir, std::string_view role) {
  // filename() is empty for a path ending in a slash, and a root is its own parent.
  if (appDir.filename().empty() || appDir.parent_path() == appDir)
    return fail(internalError("updater: the application folder has no parent folder"));
  // A sibling normally shares the file system, which the renames in swapFolders() need. For
  // /opt/app and the role "update" the name passed is ".app-update".
  auto dir = makeUniqueFolder(appDir.parent_path(),
                              "." + appDir.filename().string() + "-" + std::string(role));
  if (!dir)
    return fail(internalError("updater: create folder beside " + appDir.string() + ": " +
                              dir.error().message));
  return dir;
}

Result<std::string> readManifest(net::ByteReader &reader, const net::Context &ctx) {
  std::string text;
  char buf[16 * 1024];
  for (;;) {
    if (auto e = ctx.err())
      return fail(*e);
    auto got = reader.read(buf, sizeof buf);
    if (!got)
      return fail(got.error());
    if (*got == 0)
      return text;
    text.append(buf, *got);
    // Tested after each block, so the text outgrows the limit by at most one 16 KiB buffer before
    // it is refused.
    if (text.size() > kManifestLimit)
      return fail(internalError("larger than " + std::to_string(kManifestLimit) + " bytes"));
  }
}

} // namespace

// A key that does not decode leaves key_ empty rather than failing here: enabled() then says false
// and install() refuses.
SelfUpdater::SelfUpdater(UpdaterOptions options)
    : options_(std::move(options)), appDir_(options_.executable.parent_path()) {
  if (auto key = decodePublicKey(options_.publicKey))
    key_ = *key;
  if (!options_.feedOrigin.empty())
    source_ = std::make_shared<HttpsFeed>(options_.feedOrigin);
}

bool SelfUpdater::enabled() const {
  if (options_.feedOrigin.empty() || !key_)
    return false;
  // Making and removing a folder shows whether this user can write where install() will have to.
  auto probe = makeFolderBeside(appDir_, "probe");
  if (!probe)
    return false;
  std::error_code ec;
  return fs::remove(*probe, ec) && !ec;
}

void SelfUpdater::setSource(std::shared_ptr<UpdateSource> source) {
  std::lock_guard lock(mu_);
  source_ = std::move(source);
}

// Hands out shared ownership, so a source replaced by setSource() lives on until the check or
// install using it is done.
std::shared_ptr<UpdateSource> SelfUpdater::source() const {
  std::lock_guard lock(mu_);
  return source_;
}

Result<std::optional<Update>> SelfUpdater::check(const net::Context &ctx) {
  auto src = source();
  if (!src)
    return fail(internalError("updater: no update feed"));
  auto reader = src->manifest(ctx, false);
  if (!reader)
    return fail(wrapped("update manifest", reader.error()));
  auto text = readManifest(**reader, ctx);
  if (!text)
    return fail(wrapped("update manifest", text.error()));
  auto manifest = parseManifest(*text);
  if (!manifest)
    return fail(manifest.error());
  auto newer = isNewerVersion(manifest->version, options_.version);
  if (!newer)
    return fail(wrapped("update manifest", newer.error()));
  // Nothing newer is a success holding no update, which callers can tell from a failed check.
  if (!*newer)
    return std::optional<Update>();
  // Braces evaluate left to right, so the single fields are read before the manifest is moved.
  return Update{manifest->version, manifest->notes, manifest->date, std::move(*manifest)};
}

Result<void> SelfUpdater::install(const Update &update, const net::Context &ctx) {
  std::lock_guard serial(installMu_);
  // A context of the install's own, which finishForExit() cancels through installing_.
  net::Context run = ctx.withCancel();
  {
    std::lock_guard lock(mu_);
    // Testing closing_ and setting installing_ under one lock leaves no gap: either
    // finishForExit() finds this install and cancels it, or this install finds closing_ set and
    // refuses.
    if (closing_)
      return fail(internalError("updater: the application is closing"));
    installing_ = run;
  }
  Result<void> result = fail(internalError("updater: no update feed"));
  // fetchVerified() dereferences key_ unchecked, so no install may get past here without one.
  if (!key_) {
    result = fail(internalError("updater: no valid update key in this build"));
  } else if (auto src = source()) {
    auto work = makeFolderBeside(appDir_, "update");
    if (!work) {
      result = fail(work.error());
    } else {
      result = installFrom(*src, update, *work, run);
      std::error_code ec;
      // Should both renames of a swap have failed, the old folder waits in `work`.
      if (fs::exists(appDir_, ec))
        fs::remove_all(*work, ec);
    }
  }
  std::lock_guard lock(mu_);
  installing_.reset();
  return result;
}

Result<void> SelfUpdater::installFrom(UpdateSource &source, const Update &update,
                                      const fs::path &work, const net::Context &ctx) {
  for (const auto &delta : update.manifest.deltas) {
    // A delta fits only the version it was made from: when 1.2 runs, one from 1.1 is passed over.
    if (delta.from != options_.version)
      continue;
    auto r = installDelta(source, delta, work, ctx);
    if (r)
      return r;
    // After a cancel the error goes straight back; falling through would start on the full
    // archive.
    if (ctx.done())
      return r;
    logLine("updater", r.error().text() + "; installing the full archive");
    std::error_code ec;
    // installFull() builds in the same folder, where leftovers of the failed delta would mix with
    // the release.
    fs::remove_all(work / "new", ec);
    break;
  }
  return installFull(source, update.manifest, work, ctx);
}

Result<void> SelfUpdater::installDelta(UpdateSource &source, const UpdateDelta &delta,
                                       const fs::path &work, const net::Context &ctx) {
  auto file =
      fetchVerified(source, delta.url, delta.size, delta.signature, work / "delta.tar.gz", ctx);
  if (!file)
    return fail(wrapped("update delta", file.error()));
  fs::path fresh = work / "new";
  std::error_code ec;
  fs::create_directory(fresh, ec);
  if (ec)
    return fail(internalError("update delta: create " + fresh.string() + ": " + ec.message()));
  if (auto r = applyDelta(appDir_, *file, fresh, ctx); !r)
    return fail(wrapped("update delta", r.error()));
  return putInPlace(fresh, work, ctx);
}

Result<void> SelfUpdater::installFull(UpdateSource &source, const UpdateManifest &manifest,
                                      const fs::path &work, const net::Context &ctx) {
  auto file = fetchVerified(source, manifest.url, manifest.size, manifest.signature,
                            work / "full.tar.gz", ctx);
  if (!file)
    return fail(wrapped("update archive", file.error()));
  fs::path fresh = work / "new";
  std::error_code ec;
  fs::create_directory(fresh, ec);
  if (ec)
    return fail(internalError("update archive: create " + fresh.string() + ": " + ec.message()));
  if (auto r = unpackArchive(*file, fresh, ctx); !r)
    return fail(wrapped("update archive", r.error()));
  return putInPlace(fresh, work, ctx);
}

Result<void> SelfUpdater::putInPlace(const fs::path &fresh, const fs::path &work,
                                     const net::Context &ctx) {
  // The last point where a cancel counts: swapFolders() takes no context and runs to its end.
  if (auto e = ctx.err())
    return fail(*e);
  // A release without the program could never be started again.
  auto program = fresh / options_.executable.filename();
  if (!isRunnable(program))
    return fail(internalError("update: the release has no executable " +
                              options_.executable.filename().string()));
  // `old` cannot exist yet, as the work folder is new. The previous installation lands there and
  // goes when install() removes the work folder.
  return swapFolders(appDir_, fresh, work / "old");
}

Result<fs::path> SelfUpdater::fetchVerified(UpdateSource &source, const std::string &url,
                                            std::int64_t size, const std::string &signature,
                                            const fs::path &file, const net::Context &ctx) {
  auto reader = source.open(ctx, url);
  if (!reader)
    return fail(reader.error());
  auto digest = downloadExact(**reader, size, file, ctx);
  if (!digest)
    return fail(digest.error());
  // The path is returned only after the signature matches, so neither caller unpacks or applies a
  // file that failed the check.
  if (auto r = verifyDigest(*digest, signature, *key_); !r)
    return fail(r.error());
  return file;
}

void SelfUpdater::relaunch() {
  // Flag and quit() share one UI-thread task, flag first, so it is set by the time the event loop
  // ends.
  options_.post([this] {
    relaunchRequested_ = true;
    options_.quit();
  });
}

Result<void> SelfUpdater::finishForExit(const std::vector<std::string> &args) {
  {
    std::lock_guard lock(mu_);
    closing_ = true;
    // Cancelling comes before the wait below, which could otherwise last as long as a whole
    // download.
    if (installing_)
      installing_->cancel();
  }
  // Waits for the install in progress: no swap may be cut off half done. Later installs
  // see `closing_` and refuse.
  { std::lock_guard serial(installMu_); }
  if (!relaunchRequested_)
    return {};
  // After a swap this same path leads to the new program.
  return startAfterExit((appDir_ / options_.executable.filename()).string(), args);
}

} // namespace quor::updater
