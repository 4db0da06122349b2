#pragma once
// The window shell on GTK 3 with a WebKitGTK web view: a GtkApplication whose event loop
// runs on the main thread, one window showing the editor, modal GTK dialogs, and
// SIGINT/SIGTERM as a normal quit. The window closes, by the user's hand or on a quit,
// only once its page has stored its last edits (or the wait for them ran out).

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
  // Lets the page save, then destroys the window and ends the event loop.
  void closeWindow();

  GtkApplication *app_;
  GtkWidget *window_ = nullptr; // the editor's window while it exists
  GtkWidget *view_ = nullptr;   // its web view
  bool closing_ = false;
  std::vector<GtkWidget *> dialogs_; // modal dialogs now waiting for an answer, innermost last
  std::function<void()> ready_;
  bool activated_ = false;
};

} // namespace quor::shell
