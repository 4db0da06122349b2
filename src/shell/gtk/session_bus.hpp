#pragma once
// The session bus the web view is handed. Its sandbox runs a bus proxy in a sandbox of its
// own that gets the folder holding the bus's socket, writable, and then places a file at
// its root; when that folder is the machine's root (a socket such as "/nonexistent"), the
// empty file stays in the real root folder as "/.flatpak-info", and from then on every GTK
// program on the machine believes it runs sandboxed. A bus this process cannot reach
// would serve the page nothing anyway.

typedef struct _GAppLaunchContext GAppLaunchContext;

namespace quor::shell {

// Before GTK starts: unsets DBUS_SESSION_BUS_ADDRESS, with a log line saying why, when the
// socket it names cannot be connected to or lies in the root folder. The web view then
// starts no bus proxy; its web process stays sandboxed. Any other address is left alone.
void withholdUnusableSessionBus();

// Gives a program started for the user (a browser for a link) the session bus address
// the user gave this program.
void restoreSessionBus(GAppLaunchContext *context);

} // namespace quor::shell
