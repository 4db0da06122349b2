#include "shell/gtk/render_node.hpp"

#include <filesystem>
#include <system_error>

#include <unistd.h>

namespace quor::shell {

bool gpuRenderNodeAvailable() {
  std::error_code ec;
  for (const auto &entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with("renderD") && access(entry.path().c_str(), R_OK | W_OK) == 0)
      return true;
  }
  return false;
}

} // namespace quor::shell
