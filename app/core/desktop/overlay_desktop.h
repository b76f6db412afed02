// What the floating overlay needs from the window system beyond what Qt
// offers: whether translucent windows can be drawn, whether Alt is held and
// when that changes (Qt only knows while one of its windows has the
// keyboard), notice that another window may have been raised over it, which window is
// active, a way to slip the panel under given windows, and patches copied
// straight into its window (the pulsing dot's steps). The Linux
// version speaks X11 (app/platform/overlay); tests and other display
// servers use a stand-in.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/desktop/window_patches.h"

namespace app::desktop {

class OverlayDesktop {
 public:
  virtual ~OverlayDesktop() = default;

  // A compositing manager runs, so a window's transparent pixels show what
  // lies beneath instead of black.
  virtual bool compositing() = 0;

  // Alt is held down right now, whichever window has the keyboard.
  virtual bool altHeld() = 0;

  // `changed` runs on the main thread with the new state each time Alt goes
  // down or up, whichever window has the keyboard; an empty function stops
  // it. False, and nothing is watched, when this desktop cannot tell: the
  // caller then has only altHeld() to ask.
  virtual bool watchAlt(std::function<void(bool held)> changed) = 0;

  // `changed` runs on the main thread, after the event, whenever the active
  // window or the stacking order changed; an empty function stops it.
  virtual void watchStacking(std::function<void()> changed) = 0;

  // The window the window manager says is active, as the window system
  // names it (an X window id); none when no window is or it cannot tell.
  virtual std::optional<uint64_t> activeWindow() = 0;

  // Puts `window` directly beneath the lowest of `above` in the stack (each
  // counted by the top-level window that holds it, the window manager's
  // frame), so it is under all of them and over everything else beneath.
  // False, and nothing changes, when none of `above` exists any more or the
  // desktop cannot restack.
  virtual bool stackBelow(uint64_t window, const std::vector<uint64_t>& above) = 0;

  // Patches for `window` (as the window system names it), or null when
  // this desktop cannot copy into that window: the caller paints as usual.
  virtual std::unique_ptr<WindowPatches> windowPatches(uint64_t window) = 0;
};

}  // namespace app::desktop
