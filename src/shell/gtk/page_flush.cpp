#include "shell/gtk/page_flush.hpp"

#include "core/log.hpp"

#include <webkit2/webkit2.h>

#include <string>
#include <utility>

namespace quor::shell {

namespace {

// Runs as the body of an async function in the page.
constexpr const char *kFlushCall = R"JS(
if (typeof window.quorvelFlush !== "function") return "absent";
return (await window.quorvelFlush()) === true ? "saved" : "not saved";
)JS";

// Shared by the page's answer and the time limit, whichever comes first; freed when both
// have let go of it (a web process that never answers keeps it until the process ends).
struct PageFlush {
  std::function<void()> done;
  GCancellable *cancel = g_cancellable_new();
  guint timer = 0;
  int holders = 2;
};

void release(PageFlush *flush) {
  if (--flush->holders > 0)
    return;
  g_object_unref(flush->cancel);
  delete flush;
}

void finish(PageFlush *flush) {
  if (auto done = std::exchange(flush->done, nullptr))
    done();
}

void logAnswer(JSCValue *answer, GError *error) {
  if (error) {
    if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
      logLine("window", std::string("the page's save before closing failed: ") + error->message);
    return;
  }
  gchar *text = jsc_value_to_string(answer);
  if (g_strcmp0(text, "not saved") == 0)
    logLine("window", "the page could not save everything before closing");
  g_free(text);
}

void onAnswer(GObject *view, GAsyncResult *result, gpointer data) {
  auto *flush = static_cast<PageFlush *>(data);
  GError *error = nullptr;
  JSCValue *answer =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (flush->done) {
    logAnswer(answer, error);
    g_source_remove(flush->timer);
    release(flush); // the timer's hold
    finish(flush);
  }
  if (answer)
    g_object_unref(answer);
  if (error)
    g_error_free(error);
  release(flush);
}

gboolean onLimit(gpointer data) {
  auto *flush = static_cast<PageFlush *>(data);
  logLine("window", "the page did not finish saving within " +
                        std::to_string(kPageFlushLimit.count()) + " s; closing the window");
  g_cancellable_cancel(flush->cancel);
  finish(flush);
  release(flush);
  return G_SOURCE_REMOVE;
}

} // namespace

void flushPage(GtkWidget *view, std::function<void()> done) {
  auto *flush = new PageFlush{std::move(done)};
  flush->timer = g_timeout_add_seconds(kPageFlushLimit.count(), onLimit, flush);
  webkit_web_view_call_async_javascript_function(WEBKIT_WEB_VIEW(view), kFlushCall, -1, nullptr,
                                                 nullptr, nullptr, flush->cancel, onAnswer, flush);
}

} // namespace quor::shell
