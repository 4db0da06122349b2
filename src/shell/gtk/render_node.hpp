#pragma once
// Whether the web view can draw with a GPU, and what follows when it cannot. Without a
// render node (a virtual display, a virtual machine without 3D, a container) WebKit's GPU
// path runs on a software GL whose start-up alone costs seconds before the first frame;
// drawing without it is far quicker there.

typedef struct _GAppLaunchContext GAppLaunchContext;

namespace quor::shell {

// True when a DRM render node (/dev/dri/renderD*) is open to this user.
bool gpuRenderNodeAvailable();

// Before GTK starts: without a render node, turns off GDK's GLX probe (GDK_GL=disable).
// The probe sets up GLX on the software driver in this process and, the display having
// no cached answer then, again in the web view's process, for GL that nothing here uses:
// the view draws without it and WebKit sets up EGL on its own. The web view's processes
// inherit the switch; a GDK_GL the user set is left alone.
void skipGlProbeWithoutGpu();

// A launch context for a program started for the user (a browser for a link): the
// environment the user gave this program, without the switch above (and with the session
// bus the window withheld from its web view). Unref when done.
GAppLaunchContext *userLaunchContext();

} // namespace quor::shell
