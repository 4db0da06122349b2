#include "shell/gtk/gtk_shell.hpp"

#include "core/start_trace.hpp"
#include "shell/gtk/editor_view.hpp"
#include "shell/gtk/page_flush.hpp"
#include "shell/gtk/render_node.hpp"
#include "shell/gtk/session_bus.hpp"
#include "shell/shell_support.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <csignal>
#include <utility>

namespace quor::shell {

namespace {

using Task = std::function<void()>;

gboolean runTask(gpointer task) {
  (*static_cast<Task *>(task))();
  return G_SOURCE_REMOVE;
}

void deleteTask(gpointer task) {
  delete static_cast<Task *>(task);
}

// The work area of the screen the window opens on; empty when GDK knows no monitor.
GdkRectangle workArea() {
  GdkRectangle area{0, 0, 0, 0};
  GdkDisplay *display = gdk_display_get_default();
  GdkMonitor *monitor = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!monitor && display && gdk_display_get_n_monitors(display) > 0)
    monitor = gdk_display_get_monitor(display, 0);
  if (monitor)
    gdk_monitor_get_workarea(monitor, &area);
  return area;
}

// `wanted`, or less when the screen is smaller.
int fit(int wanted, int available) {
  return available > 0 ? std::min(wanted, available) : wanted;
}

} // namespace

Result<std::unique_ptr<GtkShell>> GtkShell::create() {
  const AppIdentity &id = appIdentity();
  // The program name becomes the windows' WM class, which desktop entries match on.
  g_set_prgname(id.identifier.c_str());
  g_set_application_name(id.name.c_str());
  skipGlProbeWithoutGpu();
  withholdUnusableSessionBus();
  if (!gtk_init_check(nullptr, nullptr))
    return fail(internalError("the display cannot be opened"));
  markStart("GTK initialised");
  gdk_set_program_class(id.identifier.c_str());
  gtk_window_set_default_icon_name(id.identifier.c_str());
  // A write to a closed connection must fail, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  // Single instance is the port's job: a second instance must start, find the port
  // taken and say so, not hand itself over to the first.
  GtkApplication *app = gtk_application_new(id.identifier.c_str(), G_APPLICATION_NON_UNIQUE);
  return std::unique_ptr<GtkShell>(new GtkShell(app));
}

GtkShell::GtkShell(GtkApplication *app) : app_(app) {
  auto quit = [](gpointer self) {
    static_cast<GtkShell *>(self)->postQuit();
    return gboolean(G_SOURCE_CONTINUE);
  };
  g_unix_signal_add(SIGINT, quit, this);
  g_unix_signal_add(SIGTERM, quit, this);
  g_signal_connect(app_, "activate", G_CALLBACK(onActivate), this);
}

GtkShell::~GtkShell() {
  g_object_unref(app_);
}

void GtkShell::onActivate(GtkApplication *app, void *data) {
  auto *self = static_cast<GtkShell *>(data);
  if (self->activated_)
    return;
  self->activated_ = true;
  // Held while the host gets ready, so that the application does not end for want of a
  // window before the host has opened one (or shown its dialog).
  g_application_hold(G_APPLICATION(app));
  if (self->ready_)
    self->ready_();
  g_application_release(G_APPLICATION(app));
}

void GtkShell::onReady(std::function<void()> callback) {
  ready_ = std::move(callback);
}

Result<void> GtkShell::run() {
  int status = g_application_run(G_APPLICATION(app_), 0, nullptr);
  if (status != 0)
    return fail(
        internalError("window: the event loop ended with status " + std::to_string(status)));
  return {};
}

void GtkShell::openWindow(const WindowOptions &options) {
  GtkWidget *window = gtk_application_window_new(app_);
  gtk_window_set_title(GTK_WINDOW(window), options.title.c_str());
  GdkRectangle area = workArea();
  gtk_window_set_default_size(GTK_WINDOW(window), fit(options.width, area.width),
                              fit(options.height, area.height));
  GdkGeometry hints{};
  hints.min_width = fit(options.minWidth, area.width);
  hints.min_height = fit(options.minHeight, area.height);
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  // Made only now, when the listener is up: a start that finds the port taken shows its
  // dialog and starts no web view.
  view_ = newEditorView(options.url, options.profileDir);
  gtk_container_add(GTK_CONTAINER(window), view_);
  window_ = window;
  auto onDelete = +[](GtkWidget *, GdkEvent *, gpointer self) {
    static_cast<GtkShell *>(self)->closeWindow();
    return gboolean(TRUE); // closeWindow destroys it once the page has saved
  };
  g_signal_connect(window, "delete-event", G_CALLBACK(onDelete), this);
  auto onDestroy = +[](GtkWidget *, gpointer self) {
    static_cast<GtkShell *>(self)->window_ = nullptr;
    static_cast<GtkShell *>(self)->view_ = nullptr;
  };
  g_signal_connect(window, "destroy", G_CALLBACK(onDestroy), this);
  gtk_widget_show_all(window);
  markStart("window shown");
}

void GtkShell::closeWindow() {
  if (!window_ || std::exchange(closing_, true))
    return;
  flushPage(view_, [this] {
    if (window_)
      gtk_widget_destroy(window_);
    g_application_quit(G_APPLICATION(app_));
  });
}

void GtkShell::messageDialog(const std::string &title, const std::string &message,
                             const std::vector<std::string> &buttons) {
  GtkWidget *dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER,
                                             GTK_BUTTONS_NONE, "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  for (std::size_t i = 0; i < buttons.size(); ++i)
    gtk_dialog_add_button(GTK_DIALOG(dialog), buttons[i].c_str(), static_cast<int>(i));
  // A nested loop: the event loop keeps running until the user answers, or a quit
  // (SIGTERM, SIGINT) answers for them.
  dialogs_.push_back(dialog);
  gtk_dialog_run(GTK_DIALOG(dialog));
  dialogs_.pop_back();
  gtk_widget_destroy(dialog);
}

void GtkShell::postQuit() {
  post([this] {
    // A dialog's nested loop would outlive the application's: it is dismissed first, as
    // if its window had been closed, so that its caller can go on to the end.
    for (GtkWidget *dialog : dialogs_)
      gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_DELETE_EVENT);
    // The editor's window closes as by the user's hand, letting its page save first.
    if (window_)
      closeWindow();
    else
      g_application_quit(G_APPLICATION(app_));
  });
}

void GtkShell::post(std::function<void()> task) {
  // The default main context is thread-safe to add sources to.
  g_idle_add_full(G_PRIORITY_DEFAULT, runTask, new Task(std::move(task)), deleteTask);
}

} // namespace quor::shell
