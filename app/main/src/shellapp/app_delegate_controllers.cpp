// Where the controllers of the other parts of the shell plug into the
// application delegate: the notifications, the overlay with its hot keys,
// the Logs window and the Incidents window. The overlay, the hot keys and
// the Incidents window keep only their bookkeeping until they exist.
#include "logs/logs_window.h"
#include "notify/notifications.h"
#include "qtlive/engine_client.h"
#include "shellapp/app_delegate.h"

namespace app::shellapp {

void AppDelegate::configureNotifications(qt::EngineClient& engine) {
  engine_ = &engine;
  notifier_->configure(engine);
}

void AppDelegate::showOverlay(qt::EngineClient&) {
  if (overlayShown_) return;
  overlayShown_ = true;
  // Here: create and start the overlay controller; the hot keys' toggle and
  // mark-lag slots; the lag-marker key; engine.setHotkeyEnabled; the
  // overlay key when engine.overlayHotkeyEnabled().
}

void AppDelegate::showDebugLog(qt::EngineClient& engine, logs::DebugTab tab) {
  if (!debugLog_) debugLog_ = std::make_unique<gui::LogsWindow>(engine);
  debugLog_->showTab(tab);
}

void AppDelegate::showIncidents() {
  if (!engine_) return;
  // Here: create the Incidents window on first use and bring it forward.
}

}  // namespace app::shellapp
