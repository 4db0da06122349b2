/*
 * Looks for a render node this user can open and, finding none, sets GDK_GL for the whole process.
 * A flag records that change, so a launch context takes back only what was set here.
 */
#include "shell/gtk/render_node.hpp"

#include "shell/gtk/session_bus.hpp"

#include <gio/gio.h>

#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace quor::shell {

namespace {

constexpr const char *kGlSwitch = "GDK_GL";
bool glProbeSwitchedOff = false;

} // namespace

bool gpuRenderNodeAvailable() {
  std::error_code ec;
  // With the error_code overload a missing /dev/dri gives an empty range, hence false, instead of
  // an exception.
  for (const auto &entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with("renderD") && access(entry.path().c_str(), R_OK | W_OK) == 0)
      return true;
  }
  return false;
}

void skipGlProbeWithoutGpu() {
  if (g_getenv(kGlSwitch) || gpuRenderNodeAvailable())
    return;
  glProbeSwitchedOff = g_setenv(kGlSwitch, "disable", TRUE);
}

GAppLaunchContext *userLaunchContext() {
  GAppLaunchContext *context = g_app_launch_context_new();
  if (glProbeSwitchedOff)
    g_app_launch_context_unsetenv(context, kGlSwitch);
  restoreSessionBus(context);
  return context;
}

} // namespace quor::shell
