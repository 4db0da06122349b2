// The process entry: flags, the window shell, and the host.

#include "core/command_line.hpp"
#include "core/console.hpp"
#include "core/log.hpp"
#include "core/process_resources.hpp"
#include "core/start_trace.hpp"
#include "desktop/host.hpp"
#include "desktop/workspace_cli.hpp"
#include "service/env.hpp"
#include "shell/make_shell.hpp"
#include "shell/quit_signals.hpp"
#include "updater/relaunch.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

namespace {

// Chooses between three ways to run: a `workspace` subcommand, a flag that prints and exits, or
// the full host. The first two return from main normally. The host run first waits for its
// predecessor, loads the .env files and starts loading the shell, then gives runHost a callback
// that makes the window shell, and at last ends the process with runHost's status.
constexpr const char *kHelp =
    "Usage: quorvel [--headless] [--version] [--help]\n"
    "\n"
    "  --headless   run without a window until SIGINT or SIGTERM (also without a display)\n"
    "  --version    print the version and exit\n"
    "  --help       print this text and exit\n"
    "\n"
    "Environment:\n"
    "  QUOR_PORT                    listen port on 127.0.0.1 (39817)\n"
    "  QUOR_DATA_DIR                data folder (the user's configuration folder + Quorvel)\n"
    "  QUOR_WEB_DIR                 editor frontend folder (web/ beside the program, else dist)\n"
    "  QUOR_UPDATE_FEED             local update feed folder (none)\n"
    "  QUOR_DEVTOOLS                1: the window's web inspector, the page's console in the log\n"
    "  QUOR_TRACE_START             1: log each start-up stage with its time\n"
    "  LLM_PROVIDER                 gemini | deepseek | openai-compatible (detected)\n"
    "  LLM_API_KEY, OPENAI_API_KEY  key of an OpenAI-compatible endpoint\n"
    "  LLM_BASE_URL, OPENAI_BASE_URL  base URL of an OpenAI-compatible endpoint\n"
    "  GEMINI_API_KEY, GEMINI_BASE_URL, GEMINI_API_VERSION (v1beta)\n"
    "  DEEPSEEK_API_KEY, DEEPSEEK_BASE_URL\n"
    "  LLM_MODEL, LLM_MODEL_FAST, LLM_MODEL_SMART, LLM_FALLBACK_MODEL\n"
    "  LLM_TIMEOUT_MS (90000), LLM_STREAM_IDLE_TIMEOUT_MS (30000)\n"
    "  LLM_THINKING, LLM_REASONING\n"
    "  MOSS_API_KEY, MOSS_BASE_URL, MOSS_TTS_MODEL (moss-tts-1.5-flash),\n"
    "  MOSS_VOICE_ID, MOSS_TTS_LANGUAGE (Chinese)\n"
    "\n"
    "Variables may also come from ./.env and ../.env; set values are never overridden.\n";

} // namespace

// Exit status: 0 after --version or --help, 2 for an unknown flag, otherwise what
// runWorkspaceCommand or runHost returned.
int main(int argc, char **argv) {
  quor::markStart("main");
  quor::useParentConsole();
  quor::raiseOpenFileLimit();
  quor::returnLargeBlocksWhenFreed();
  const std::vector<std::string> arguments = quor::programArguments(argc, argv);
  // Recognised only as the first argument: `quorvel --headless workspace` reaches the flag loop
  // and ends with status 2.
  if (arguments.size() > 1 && arguments[1] == "workspace") {
    // Views into `arguments`, which outlives the call; with nothing after `workspace` the list is
    // empty.
    std::vector<std::string_view> args(arguments.begin() + 2, arguments.end());
    return quor::desktop::runWorkspaceCommand(args);
  }
  bool headless = false;
  // Flags act from left to right, so `--version --bogus` prints the version and returns 0, while
  // `--bogus --version` returns 2.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    std::string_view arg = arguments[i];
    if (arg == "--headless") {
      headless = true;
    } else if (arg == "--version") {
      std::printf("%s %s\n", quor::shell::appIdentity().name.c_str(),
                  quor::shell::appIdentity().version.c_str());
      return 0;
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kHelp, stdout);
      std::fputs(quor::desktop::workspaceHelpSummary(), stdout);
      return 0;
    } else {
      std::fprintf(stderr, "quorvel: unknown flag %s\n\n%s", arguments[i].c_str(), kHelp);
      return 2;
    }
  }
  // Comes after the flag loop, so --version, --help and a mistyped flag answer without this wait.
  quor::updater::waitForPredecessor();
  // Before any other thread runs: the files may set variables.
  quor::service::loadDotEnvNearby();
  quor::shell::startLoadingWindowShell(headless);
  // The callback holds `headless` by reference, which stays valid because main does not leave this
  // scope before the process ends.
  int status = quor::desktop::runHost(
      [&]() -> quor::shell::WindowShell & {
        // Never destroyed: request threads may still use it while the process ends.
        auto *shell = quor::shell::makeWindowShell(headless).release();
        quor::markStart("window shell made");
        return *shell;
      },
      arguments);
  quor::shell::quitFinished();
  // Request threads may still be running; end without tearing down shared objects.
  std::fflush(nullptr);
  // Skips static destructors and atexit handlers, and need not write out stdio buffers, hence the
  // flush just before.
  std::_Exit(status);
}
