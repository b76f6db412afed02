// What the floating overlay needs from the window system beyond what Qt
// offers: whether translucent windows can be drawn, whether Alt is held
// (there is no global notice of modifier changes on X11, so the panel asks),
// and notice that another window may have been raised over it. The Linux
// version speaks X11 (app/platform/x11overlay); tests and other display
// servers use a stand-in.
#pragma once

#include <functional>

namespace app::desktop {

class OverlayDesktop {
 public:
  virtual ~OverlayDesktop() = default;

  // A compositing manager runs, so a window's transparent pixels show what
  // lies beneath instead of black.
  virtual bool compositing() = 0;

  // Alt is held down right now, whichever window has the keyboard.
  virtual bool altHeld() = 0;

  // `changed` runs on the main thread, after the event, whenever the active
  // window or the stacking order changed; an empty function stops it.
  virtual void watchStacking(std::function<void()> changed) = 0;
};

}  // namespace app::desktop
