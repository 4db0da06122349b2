#pragma once
// The shell's updater module, as the host and the update routes use it.

namespace quor::shell {

class Updater {
public:
  virtual ~Updater() = default;
  // Whether this installation can be updated at all.
  virtual bool enabled() const = 0;
};

// An updater for builds that carry no update feed: never enabled.
class DisabledUpdater : public Updater {
public:
  bool enabled() const override { return false; }
};

} // namespace quor::shell
