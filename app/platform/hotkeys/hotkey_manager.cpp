/*
 * Keeps one registered flag per hot key, so that repeated calls reach the backend once, and routes
 * each press to the action set for it. The first registration of either key installs the shared
 * press handler.
 */
#include "platform/hotkeys/hotkey_manager.h"

namespace app::platform {

using desktop::Hotkey;

HotkeyManager::HotkeyManager(desktop::GlobalHotkeys& keys) : keys_(keys) {}

void HotkeyManager::installHandlerIfNeeded() {
  if (handlerInstalled_) return;
  handlerInstalled_ = true;
  // The manager lives as long as the application; the backend does too.
  keys_.setPressedHandler([this](Hotkey key) { handle(key); });
}

void HotkeyManager::handle(Hotkey key) {
  switch (key) {
    case Hotkey::toggleOverlay:
      // The action is looked up at the press, so it may be set or replaced after registration.
      if (onToggle) onToggle();
      return;
    case Hotkey::markLag:
      if (onMarkLag) onMarkLag();
      return;
  }
  // Any other identifier is swallowed.
}

void HotkeyManager::registerToggle() {
  if (toggleRegistered_) return;
  // The handler goes in before the grab, so no press can arrive without one.
  installHandlerIfNeeded();
  keys_.grab(Hotkey::toggleOverlay);
  toggleRegistered_ = true;
}

void HotkeyManager::unregister() {
  if (!toggleRegistered_) return;
  keys_.release(Hotkey::toggleOverlay);
  toggleRegistered_ = false;
}

void HotkeyManager::registerMarker() {
  if (markerRegistered_) return;
  installHandlerIfNeeded();
  keys_.grab(Hotkey::markLag);
  markerRegistered_ = true;
}

}  // namespace app::platform
