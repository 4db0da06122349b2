#pragma once
// Before its window closes, the editor page stores what it has not saved yet: the page
// defines `window.quorvelFlush`, an async function that resolves (true when all is
// stored) once every edit so far has reached the host.

typedef struct _GtkWidget GtkWidget;

#include <chrono>
#include <functional>

namespace quor::shell {

// How long a close waits for the page; a hung web process never keeps the window longer.
inline constexpr std::chrono::seconds kPageFlushLimit{10};

// Calls the page's quorvelFlush in `view` and then `done`, once, on the UI thread: when the
// page answered, threw or has no such function, or else after kPageFlushLimit (logged). An
// answer other than true is logged too.
void flushPage(GtkWidget *view, std::function<void()> done);

} // namespace quor::shell
