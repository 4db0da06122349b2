/*
 * Hooks the web context's download signal so that each download gets its own handlers:
 * decideDestination runs a save dialog and either sets the destination or cancels, and onFailed
 * logs failures other than the user's own cancelling.
 */
#include "shell/gtk/downloads.hpp"

#include "core/log.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>

namespace quor::shell {

namespace {

// The user's Downloads folder, else the home folder.
std::string downloadsFolder() {
  if (const char *dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD))
    return dir;
  std::filesystem::path fallback = std::filesystem::path(g_get_home_dir()) / "Downloads";
  // The error_code overload keeps a failed lookup from throwing; it then counts as no folder.
  std::error_code ec;
  return std::filesystem::is_directory(fallback, ec) ? fallback.string() : g_get_home_dir();
}

GtkWindow *windowOf(WebKitDownload *download) {
  WebKitWebView *view = webkit_download_get_web_view(download);
  // gtk_widget_get_toplevel returns the topmost ancestor even when that is no window, as for a
  // view not yet placed in one, hence the second check.
  GtkWidget *top = view ? gtk_widget_get_toplevel(GTK_WIDGET(view)) : nullptr;
  return top && gtk_widget_is_toplevel(top) ? GTK_WINDOW(top) : nullptr;
}

gboolean decideDestination(WebKitDownload *download, gchar *suggestedName, gpointer) {
  GtkWidget *dialog = gtk_file_chooser_dialog_new(
      "保存文件", windowOf(download), GTK_FILE_CHOOSER_ACTION_SAVE, "取消", GTK_RESPONSE_CANCEL,
      "保存", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser *chooser = GTK_FILE_CHOOSER(dialog);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_current_folder(chooser, downloadsFolder().c_str());
  gtk_file_chooser_set_current_name(chooser,
                                    suggestedName && *suggestedName ? suggestedName : "download");
  // Runs a nested event loop, so other events are handled while this handler waits for the answer.
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    gchar *uri = gtk_file_chooser_get_uri(chooser);
    webkit_download_set_allow_overwrite(download, TRUE); // the dialog asked already
    webkit_download_set_destination(download, uri);
    g_free(uri);
  } else {
    // Closing the dialog without an answer lands here too; onFailed keeps the cancellation out of
    // the log.
    webkit_download_cancel(download);
  }
  gtk_widget_destroy(dialog);
  // TRUE tells WebKit that the destination was dealt with here.
  return TRUE;
}

void onFailed(WebKitDownload *, GError *error, gpointer) {
  if (!g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER))
    logLine("download", error->message);
}

void onStarted(WebKitWebContext *, WebKitDownload *download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(decideDestination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(onFailed), nullptr);
}

} // namespace

void askWhereToSaveDownloads(WebKitWebContext *context) {
  g_signal_connect(context, "download-started", G_CALLBACK(onStarted), nullptr);
}

} // namespace quor::shell
