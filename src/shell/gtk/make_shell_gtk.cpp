// The window module's entry point: the GTK shell, made once a windowed run is chosen.

#include "shell/gtk/gtk_shell.hpp"
#include "shell/window_module.hpp"

extern "C" quor::shell::WindowShell *quorCreateWindowShell(std::string *whyNot) {
  auto shell = quor::shell::GtkShell::create();
  if (!shell) {
    *whyNot = shell.error().text();
    return nullptr;
  }
  return shell->release();
}
