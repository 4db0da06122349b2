#pragma once
// The web view that shows the editor, with the rules users of a desktop editor expect:
// it stays on the program's own origin (other sites open in the user's browser), denies
// permission requests, saves downloads where the user chooses, keeps reload and back out
// of the context menu, offers the inspector and logs the page's console only with
// QUOR_DEVTOOLS=1, and reloads the page once after its web process died.

typedef struct _GtkWidget GtkWidget;

#include <string>

namespace quor::shell {

// A web view with those rules loading `url`, whose origin is the only one it may show. The
// views of one process share the website data (local storage, cookies) the first one keeps
// in `profileDir`, so that the page finds them again in the next run.
GtkWidget *newEditorView(const std::string &url, const std::string &profileDir);

} // namespace quor::shell
