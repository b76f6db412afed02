// The overlay's step of the application's start-up (showOverlay): one
// overlay controller, created and started on the first call, and the two
// global hot keys. The hot-key manager exists from the start (the
// application delegate creates it with itself); showOverlay fills its two
// actions, registers the marker key whatever the preference says, hands the
// model the switch for the overlay key and registers that key when the
// preference is on. Later calls do nothing.
#pragma once

#include <memory>

#include "core/desktop/global_hotkeys.h"
#include "core/desktop/overlay_desktop.h"
#include "gui/components/animation_clock.h"
#include "platform/hotkeys/hotkey_manager.h"

namespace app::qt {
class EngineClient;
}

namespace app::gui {

class OverlayController;

class OverlayStartup {
 public:
  // `keys` and `desktop` must outlive this object.
  OverlayStartup(desktop::GlobalHotkeys& keys, desktop::OverlayDesktop& desktop,
                 AnimationClock clock = systemAnimationClock());
  ~OverlayStartup();

  void showOverlay(qt::EngineClient& engine);

  OverlayController* controller() const { return controller_.get(); }
  platform::HotkeyManager& hotkeys() { return hotkeys_; }

 private:
  desktop::OverlayDesktop& desktop_;
  AnimationClock clock_;
  platform::HotkeyManager hotkeys_;
  std::unique_ptr<OverlayController> controller_;
};

}  // namespace app::gui
