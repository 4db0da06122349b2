#pragma once
// Whether the web view can draw with a GPU. Without a render node (a virtual display,
// a virtual machine without 3D, a container) WebKit's GPU path runs on a software GL
// whose start-up alone costs seconds before the first frame; drawing without it is
// far quicker there.

namespace quor::shell {

// True when a DRM render node (/dev/dri/renderD*) is open to this user.
bool gpuRenderNodeAvailable();

} // namespace quor::shell
