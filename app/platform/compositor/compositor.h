// Whether translucent windows are drawn translucent: without a compositing
// manager an X11 window with an alpha channel shows as an opaque black box
// (and Qt says nothing), so views that want translucency ask first.
#pragma once

namespace app::platform {

// X11: the selection _NET_WM_CM_S<screen> has an owner (one round trip;
// ask when about to show, a compositor may start or stop at any time).
// Wayland: always. Any other platform (offscreen): never.
bool compositorActive();

}  // namespace app::platform
