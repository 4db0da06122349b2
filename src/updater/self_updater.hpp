#pragma once
// The updater module: checks a feed for a newer signed release, installs it in place of
// the application folder (the folder holding the executable), and starts the new
// executable after the event loop has ended.

#include "updater/signature.hpp"
#include "updater/updater.hpp"

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>

namespace quor::updater {

struct UpdaterOptions {
  std::string feedOrigin;                          // the default feed; none when empty
  std::string publicKey;                           // Ed25519, standard base64
  std::filesystem::path executable;                // the running program, symbolic links resolved
  std::string version;                             // the running version
  std::function<void(std::function<void()>)> post; // runs a task on the UI thread
  std::function<void()> quit;                      // ends the event loop
};

class SelfUpdater : public Updater {
public:
  explicit SelfUpdater(UpdaterOptions options);

  bool enabled() const override;
  void setSource(std::shared_ptr<UpdateSource> source) override;
  Result<std::optional<Update>> check(const net::Context &ctx) override;
  Result<void> install(const Update &update, const net::Context &ctx) override;
  void relaunch() override;
  bool relaunchRequested() const override { return relaunchRequested_; }
  std::string appVersion() const override { return options_.version; }
  Result<void> finishForExit(const std::vector<std::string> &args) override;

private:
  std::shared_ptr<UpdateSource> source() const;
  Result<void> installFrom(UpdateSource &source, const Update &update,
                           const std::filesystem::path &work, const net::Context &ctx);
  Result<void> installDelta(UpdateSource &source, const UpdateDelta &delta,
                            const std::filesystem::path &work, const net::Context &ctx);
  Result<void> installFull(UpdateSource &source, const UpdateManifest &manifest,
                           const std::filesystem::path &work, const net::Context &ctx);
  // Swaps `fresh` in unless the install was cancelled or the release lacks the program.
  Result<void> putInPlace(const std::filesystem::path &fresh, const std::filesystem::path &work,
                          const net::Context &ctx);
  Result<std::filesystem::path> fetchVerified(UpdateSource &source, const std::string &url,
                                              std::int64_t size, const std::string &signature,
                                              const std::filesystem::path &file,
                                              const net::Context &ctx);

  UpdaterOptions options_;
  std::optional<PublicKey> key_;
  std::filesystem::path appDir_;

  mutable std::mutex mu_; // guards the three below
  std::shared_ptr<UpdateSource> source_;
  std::optional<net::Context> installing_; // the install in progress
  bool closing_ = false;

  std::mutex installMu_; // held for a whole install
  std::atomic<bool> relaunchRequested_{false};
};

} // namespace quor::updater
