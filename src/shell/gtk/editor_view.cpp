/*
 * Builds the web view and enforces its rules through signal handlers. newEditorView makes a
 * ViewState from the start URL and the environment, creates the view in the process's shared
 * context, connects the handlers and starts the load. The navigation, menu and crash handlers
 * reach the state through a raw pointer, which stays valid because the view owns the state and
 * deletes it at its own end.
 */
#include "shell/gtk/editor_view.hpp"

#include "core/log.hpp"
#include "core/start_trace.hpp"
#include "shell/gtk/downloads.hpp"
#include "shell/gtk/render_node.hpp"
#include "shell/navigation_rule.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <string_view>

namespace quor::shell {

namespace {

using Clock = std::chrono::steady_clock;

// A page whose web process dies again this soon after a reload is left alone: a page
// that kills its process on load must not reload forever.
constexpr auto kReloadQuietTime = std::chrono::seconds(10);

constexpr const char *kStateKey = "quor-view-state";

// One per view; `origin` and `devtools` stay fixed after creation, while the other two record
// reloads after a crash.
struct ViewState {
  std::string origin;
  bool devtools = false;
  Clock::time_point lastCrashReload{};
  // Needed beside the time: the steady clock's zero point is unspecified, so a default
  // `lastCrashReload` could look recent and block the first reload.
  bool reloadedAfterCrash = false;
};

// False for an unset variable. The value must match exactly, so "true" does not count as "1".
bool envIs(const char *name, std::string_view value) {
  const char *v = std::getenv(name);
  return v && value == v;
}

// A failure is only logged and the editor goes on. The launch context is released on either path.
void openOutside(const std::string &url) {
  GError *error = nullptr;
  GAppLaunchContext *context = userLaunchContext();
  if (!g_app_info_launch_default_for_uri(url.c_str(), context, &error)) {
    logLine("window", std::string("cannot open a link outside: ") + error->message);
    g_error_free(error);
  }
  g_object_unref(context);
}

// Settles every decision itself except a response the view can show, which FALSE leaves to
// WebKit's default. TRUE says the decision was already used, ignored or turned into a download.
gboolean onDecidePolicy(WebKitWebView *, WebKitPolicyDecision *decision,
                        WebKitPolicyDecisionType type, gpointer data) {
  auto *state = static_cast<ViewState *>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // What the view cannot show (an exported file) is saved, not shown as text.
    auto *response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
      webkit_policy_decision_download(decision);
      return TRUE;
    }
    return FALSE;
  }
  auto *navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction *action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  std::string url = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  bool gesture = webkit_navigation_action_is_user_gesture(action);
  Navigation verdict = judgeNavigation(url, state->origin, gesture);
  // A new window never opens: the page has one window, the editor's.
  if (verdict == Navigation::Stay && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Reached by refused navigations and by new windows, even those judged Stay. A link meant for
  // outside is launched and then ignored here as well, so the editor's page stays where it is.
  if (verdict == Navigation::OpenOutside)
    openOutside(url);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// WebKit asks here for a view to hold a new window; null declines.
GtkWidget *onCreate(WebKitWebView *, WebKitNavigationAction *, gpointer) {
  return nullptr;
}

gboolean onPermissionRequest(WebKitWebView *, WebKitPermissionRequest *request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

// Items that would lose the editor's unsaved state or leave the window.
bool unwantedMenuItem(WebKitContextMenuAction action, bool devtools) {
  switch (action) {
  case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
  case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
  case WEBKIT_CONTEXT_MENU_ACTION_STOP:
  case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
  case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
  case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
  case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
  case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
  case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
    return true;
  case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
    return !devtools;
  default:
    return false;
  }
}

gboolean onContextMenu(WebKitWebView *, WebKitContextMenu *menu, GdkEvent *, WebKitHitTestResult *,
                       gpointer data) {
  bool devtools = static_cast<ViewState *>(data)->devtools;
  // Removing an item changes the menu's own list, so the loop walks a copy. Freeing the copy
  // leaves the items alone.
  GList *items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList *i = items; i; i = i->next) {
    auto *item = WEBKIT_CONTEXT_MENU_ITEM(i->data);
    if (unwantedMenuItem(webkit_context_menu_item_get_stock_action(item), devtools))
      webkit_context_menu_remove(menu, item);
  }
  g_list_free(items);
  // Nothing left (a click on plain text): no empty menu.
  return webkit_context_menu_get_n_items(menu) == 0;
}

const char *terminationReason(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
  case WEBKIT_WEB_PROCESS_CRASHED:
    return "crashed";
  case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
    return "exceeded its memory limit";
  default:
    return "was ended";
  }
}

void onWebProcessTerminated(WebKitWebView *view, WebKitWebProcessTerminationReason reason,
                            gpointer data) {
  auto *state = static_cast<ViewState *>(data);
  auto now = Clock::now();
  // The first death reloads. After that, a death 4 s after the last reload is left alone and one
  // 11 s after it reloads again; at exactly 10 s it is still left alone.
  bool reload = !state->reloadedAfterCrash || now - state->lastCrashReload > kReloadQuietTime;
  logLine("window", std::string("the page's web process ") + terminationReason(reason) +
                        (reload ? "; reloading the page" : "; not reloading again so soon"));
  if (!reload)
    return;
  // Noted only for a reload, so a refused one does not prolong the quiet time.
  state->reloadedAfterCrash = true;
  state->lastCrashReload = now;
  webkit_web_view_reload(view);
}

// The page asked to close its window; the editor's window closes only by the user's hand.
void onClose(WebKitWebView *, gpointer) {}

void onConsoleMessage(WebKitUserContentManager *, WebKitJavascriptResult *result, gpointer) {
  JSCValue *value = webkit_javascript_result_get_js_value(result);
  gchar *text = jsc_value_to_string(value);
  logLine("console", text ? text : "");
  g_free(text);
}

// Sends every console call of the page to the log, as "level: arguments".
constexpr const char *kConsoleRelay = R"JS(
(() => {
  const send = window.webkit.messageHandlers.quorConsole;
  for (const level of ["log", "info", "warn", "error", "debug"]) {
    const original = console[level].bind(console);
    console[level] = (...args) => {
      try { send.postMessage(level + ": " + args.map(String).join(" ")); } catch (e) {}
      original(...args);
    };
  }
  window.addEventListener("error", (e) =>
    send.postMessage("error: " + e.message + " (" + e.filename + ":" + e.lineno + ")"));
})();
)JS";

// The name quorConsole must be the same in the registration, the signal detail and kConsoleRelay,
// or messages never reach onConsoleMessage.
void relayConsole(WebKitUserContentManager *content) {
  webkit_user_content_manager_register_script_message_handler(content, "quorConsole");
  g_signal_connect(content, "script-message-received::quorConsole", G_CALLBACK(onConsoleMessage),
                   nullptr);
  // Injected at document start, the script wraps the console before the page's own scripts run.
  // Frames inside the page are not relayed.
  WebKitUserScript *script =
      webkit_user_script_new(kConsoleRelay, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

void onLoadChanged(WebKitWebView *, WebKitLoadEvent event, gpointer) {
  static const char *const stages[] = {"load started", "load redirected", "load committed",
                                       "load finished"};
  // WebKitLoadEvent counts from 0 in the order of `stages`, so committed, 2, picks "load
  // committed".
  markStart(stages[event]);
}

// Marks only the first draw, then disconnects itself; the match is on function and data, so the
// null here must equal the null it was connected with. FALSE lets the draw go on.
gboolean onFirstDraw(GtkWidget *widget, cairo_t *, gpointer) {
  markStart("web view drawn");
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(onFirstDraw), nullptr);
  return FALSE;
}

// The process's one web context, made with the first view: its website data (local
// storage, cookies) lives in `profileDir`, its caches in the user's cache folder.
WebKitWebContext *editorContext(const std::string &profileDir) {
  // Later calls get this same context and their `profileDir` is ignored.
  static WebKitWebContext *context = nullptr;
  if (context)
    return context;
  // GtkShell::create sets the program name before it opens any view; a null name would end the
  // path at the user's cache folder itself.
  gchar *cacheDir = g_build_filename(g_get_user_cache_dir(), g_get_prgname(), nullptr);
  WebKitWebsiteDataManager *data = webkit_website_data_manager_new(
      "base-data-directory", profileDir.c_str(), "base-cache-directory", cacheDir, nullptr);
  g_free(cacheDir);
  context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // The web process runs sandboxed. Only a test harness whose container cannot start the
  // sandbox turns it off, for its own run.
  if (!envIs("QUOR_TEST_NO_WEB_SANDBOX", "1"))
    webkit_web_context_set_sandbox_enabled(context, TRUE);
  // Done once per context, so a second view does not connect the download handler again.
  askWhereToSaveDownloads(context);
  g_signal_connect(context, "initialize-web-extensions",
                   G_CALLBACK(+[](WebKitWebContext *) { markStart("web process starting"); }),
                   nullptr);
  return context;
}

} // namespace

GtkWidget *newEditorView(const std::string &url, const std::string &profileDir) {
  auto *state = new ViewState{originOf(url), envIs("QUOR_DEVTOOLS", "1")};

  WebKitUserContentManager *content = webkit_user_content_manager_new();
  if (state->devtools)
    relayConsole(content);
  // The context and the content manager can be given only at construction, hence g_object_new with
  // properties.
  GtkWidget *widget =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", editorContext(profileDir),
                              "user-content-manager", content, nullptr));
  g_object_unref(content);
  auto *view = WEBKIT_WEB_VIEW(widget);
  g_object_set_data_full(G_OBJECT(view), kStateKey, state,
                         [](gpointer p) { delete static_cast<ViewState *>(p); });

  WebKitSettings *settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, state->devtools);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // A swipe back would lose unsaved state just as the menu's Back item would.
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // Probed once per process; without a render node, views are kept off hardware acceleration.
  static const bool gpu = gpuRenderNodeAvailable();
  if (!gpu)
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), state);
  g_signal_connect(view, "create", G_CALLBACK(onCreate), state);
  g_signal_connect(view, "permission-request", G_CALLBACK(onPermissionRequest), state);
  g_signal_connect(view, "context-menu", G_CALLBACK(onContextMenu), state);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), state);
  g_signal_connect(view, "close", G_CALLBACK(onClose), state);

  g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), nullptr);
  // Connected after, so that it runs once the view's own draw handler has run.
  g_signal_connect_after(view, "draw", G_CALLBACK(onFirstDraw), nullptr);
  markStart("web view created");
  // Comes last so that the policy handler, the load marks and the console relay catch the first
  // load too.
  webkit_web_view_load_uri(view, url.c_str());
  return widget;
}

} // namespace quor::shell
