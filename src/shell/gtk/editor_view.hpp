#pragma once
// The web view that shows the editor, with the rules users of a desktop editor expect:
// it stays on the program's own origin (other sites open in the user's browser), denies
// permission requests, saves downloads where the user chooses, keeps reload and back out
// of the context menu, offers the inspector and logs the page's console only with
// QUOR_DEVTOOLS=1, and reloads the page once after its web process died.

typedef struct _GtkWidget GtkWidget;

#include <string>

namespace quor::shell {

// A web view with those rules and no page yet. Made before the page's address is known,
// so that its web process starts while the program is still getting ready.
GtkWidget *newEditorView();

// Loads `url` in a view of newEditorView; its origin is the only one the view may show.
void loadEditorPage(GtkWidget *view, const std::string &url);

} // namespace quor::shell
