// A windowed run loads the window module beside the executable; a headless run, a run
// without a display or a module that cannot be loaded gets the headless shell.

#include "core/executable_path.hpp"
#include "core/log.hpp"
#include "core/start_trace.hpp"
#include "shell/headless_shell.hpp"
#include "shell/make_shell.hpp"
#include "shell/window_module.hpp"

#include <dlfcn.h>

#include <thread>

namespace quor::shell {

namespace {

// Lazy: the ~170 window libraries bind each function at its first call instead of all up
// front; the module itself is linked to bind at load, so a symbol the executable lacks
// still fails the load.
constexpr int kModuleFlags = RTLD_LAZY | RTLD_LOCAL;

Result<std::string> windowModulePath() {
  auto exe = executablePath();
  if (!exe)
    return fail(internalError("the program's folder is unknown: " + exe.error().text()));
  return (exe->parent_path() / kWindowModuleFile).string();
}

bool windowWanted(bool headlessRequested) {
  return !headlessRequested && displayPresent();
}

// The window module's shell, or the reason there is none.
Result<std::unique_ptr<WindowShell>> loadWindowShell() {
  auto path = windowModulePath();
  if (!path)
    return fail(path.error());
  // Never closed: the shell's code lives in the module until the process ends. Waits
  // for the load startLoadingWindowShell began (the loader takes one dlopen at a time)
  // and then finds the module loaded.
  void *module = dlopen(path->c_str(), kModuleFlags);
  if (!module)
    return fail(internalError(std::string("the window module cannot be loaded: ") + dlerror()));
  markStart("window module loaded");
  auto *create =
      reinterpret_cast<decltype(&quorCreateWindowShell)>(dlsym(module, kWindowModuleEntry));
  if (!create)
    return fail(internalError(std::string("the window module is unusable: ") + dlerror()));
  std::string whyNot;
  std::unique_ptr<WindowShell> shell(create(&whyNot));
  if (!shell)
    return fail(internalError(whyNot));
  return shell;
}

} // namespace

void startLoadingWindowShell(bool headlessRequested) {
  if (!windowWanted(headlessRequested))
    return;
  auto path = windowModulePath();
  if (!path)
    return; // makeWindowShell says why
  // Its failure is makeWindowShell's to report: its own dlopen fails the same way.
  std::thread([path = std::move(*path)] { dlopen(path.c_str(), kModuleFlags); }).detach();
}

std::unique_ptr<WindowShell> makeWindowShell(bool headlessRequested) {
  if (headlessRequested)
    return std::make_unique<HeadlessShell>();
  if (!displayPresent()) {
    logLine("window", "no display (neither WAYLAND_DISPLAY nor DISPLAY is set); running headless");
    return std::make_unique<HeadlessShell>();
  }
  auto shell = loadWindowShell();
  if (!shell) {
    logLine("window", shell.error().text() + "; running headless");
    return std::make_unique<HeadlessShell>();
  }
  return std::move(*shell);
}

} // namespace quor::shell
