#pragma once
// The window shell on GTK 3 with a WebKitGTK web view: a GtkApplication whose event loop
// runs on the main thread, one window showing the editor, modal GTK dialogs, and
// SIGINT/SIGTERM as a normal quit.

#include "shell/shell_support.hpp"

#include <memory>
#include <vector>

typedef struct _GtkApplication GtkApplication;
typedef struct _GtkWidget GtkWidget;

namespace quor::shell {

class GtkShell : public ShellBase {
public:
  // Fails when GTK cannot open the display.
  static Result<std::unique_ptr<GtkShell>> create();
  ~GtkShell() override;

  void onReady(std::function<void()> callback) override;
  Result<void> run() override;
  void openWindow(const WindowOptions &options) override;
  void messageDialog(const std::string &title, const std::string &message,
                     const std::vector<std::string> &buttons) override;
  void postQuit() override;
  void post(std::function<void()> task) override;

private:
  explicit GtkShell(GtkApplication *app);
  static void onActivate(GtkApplication *app, void *self);

  GtkApplication *app_;
  GtkWidget *earlyView_ = nullptr;   // the first window's view, until that window opens
  std::vector<GtkWidget *> dialogs_; // modal dialogs now waiting for an answer, innermost last
  std::function<void()> ready_;
  bool activated_ = false;
};

} // namespace quor::shell
