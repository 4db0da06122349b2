/*
 * Takes the session bus address out of the environment when its socket lies in the root folder or
 * refuses a trial connection, and keeps the text so that launch contexts can set it again.
 * Withholding has to come first: an empty `withheld` means there is nothing to give back.
 */
#include "shell/gtk/session_bus.hpp"

#include "core/log.hpp"
#include "shell/bus_address.hpp"

#include <gio/gio.h>

#include <filesystem>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace quor::shell {

namespace {

constexpr const char *kSessionBus = "DBUS_SESSION_BUS_ADDRESS";
std::string withheld; // the address unset at start-up, if any

bool accepts(const std::string &socketPath) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path of exactly the array's size is refused too, which leaves room for the terminating zero.
  if (socketPath.size() >= sizeof(address.sun_path))
    return false;
  socketPath.copy(address.sun_path, socketPath.size());
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return false;
  bool connected = connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

bool inRootFolder(const std::string &socketPath) {
  std::error_code ec;
  std::filesystem::path full = std::filesystem::absolute(socketPath, ec).lexically_normal();
  // For "/nonexistent" both sides are "/"; for "/run/bus" the parent is "/run", so the result is
  // false.
  return !ec && full.parent_path() == full.root_path();
}

} // namespace

void withholdUnusableSessionBus() {
  const char *address = g_getenv(kSessionBus);
  auto socketPath = address ? unixSocketPath(address) : std::nullopt;
  if (!socketPath)
    return;
  const char *why = inRootFolder(*socketPath) ? "its socket lies in the root folder"
                    : !accepts(*socketPath)   ? "it cannot be reached"
                                              : nullptr;
  if (!why)
    return;
  logLine("window",
          std::string("the session bus ") + address + " is not handed to the web view: " + why);
  // Copied before the unset, which may invalidate the pointer from g_getenv.
  withheld = address;
  g_unsetenv(kSessionBus);
}

void restoreSessionBus(GAppLaunchContext *context) {
  if (!withheld.empty())
    g_app_launch_context_setenv(context, kSessionBus, withheld.c_str());
}

} // namespace quor::shell
