#pragma once
// The updater, as start-up, the update routes and the application information use it.
// The host owns it; it reaches the event loop only through the two callbacks it is given
// (post a task to the UI thread, quit for the relaunch).

#include "core/error.hpp"
#include "net/context.hpp"
#include "updater/manifest.hpp"
#include "updater/update_source.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quor::updater {

// What a check that finds a newer version gives.
struct Update {
  std::string version;
  std::string notes;
  std::string date; // release time, RFC 3339
  UpdateManifest manifest;
};

class Updater {
public:
  virtual ~Updater() = default;
  // Whether this installation can be updated at all.
  virtual bool enabled() const = 0;
  // Every later check and install reads from `source`.
  virtual void setSource(std::shared_ptr<UpdateSource> source) = 0;
  // Nothing when the feed offers nothing newer than the running version.
  virtual Result<std::optional<Update>> check(const net::Context &ctx) = 0;
  // Fetches, verifies and unpacks the update and puts it in place of the application
  // folder; on failure the installation stays as it was. Installs run one at a time.
  virtual Result<void> install(const Update &update, const net::Context &ctx) = 0;
  // Posted to the UI thread: ends the event loop as a quit does. The process starts the
  // application again in finishForExit.
  virtual void relaunch() = 0;
  virtual bool relaunchRequested() const = 0;
  // The running version.
  virtual std::string appVersion() const = 0;
  // Called once the host has shut down, before the process ends: waits for an install
  // in progress (cancelling its download) and refuses later ones; after a relaunch
  // request, starts the application folder's executable with `args` once this process
  // has ended.
  virtual Result<void> finishForExit(const std::vector<std::string> &args) = 0;
};

} // namespace quor::updater
