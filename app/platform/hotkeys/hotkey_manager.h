// The application's two global hot keys: Alt+Shift+L shows or hides the
// overlay, Alt+Shift+M marks a lag moment. The start-up wiring sets the two
// actions and decides when each key is registered; the marker key stays
// registered for the life of the application, the overlay key follows the
// user's preference.
#pragma once

#include <functional>

#include "core/desktop/global_hotkeys.h"

namespace app::platform {

class HotkeyManager {
 public:
  // `keys` must outlive the manager.
  explicit HotkeyManager(desktop::GlobalHotkeys& keys);

  // Run on the main thread for a press of the overlay key and of the
  // marker key; an empty action does nothing.
  std::function<void()> onToggle;
  std::function<void()> onMarkLag;

  // Registers the overlay key (Alt+Shift+L) unless it is registered.
  // (`register` is a reserved word.)
  void registerToggle();
  // Removes the overlay key; the marker key is not touched.
  void unregister();
  // Registers the marker key (Alt+Shift+M) unless it is registered.
  void registerMarker();

  bool toggleRegistered() const { return toggleRegistered_; }
  bool markerRegistered() const { return markerRegistered_; }

 private:
  void installHandlerIfNeeded();
  void handle(desktop::Hotkey key);

  desktop::GlobalHotkeys& keys_;
  bool handlerInstalled_ = false;
  bool toggleRegistered_ = false;
  bool markerRegistered_ = false;
};

}  // namespace app::platform
