// Where the controllers of the other parts of the shell plug into the
// application delegate: the notifications, the overlay with its hot keys,
// the Logs window and the Incidents window. The Incidents window keeps only
// its bookkeeping until it exists.
#include "logs/logs_window.h"
#include "notify/notifications.h"
#include "overlay/overlay_startup.h"
#include "qtlive/engine_client.h"
#include "shellapp/app_delegate.h"

namespace app::shellapp {

void AppDelegate::configureNotifications(qt::EngineClient& engine) {
  engine_ = &engine;
  notifier_->configure(engine);
}

void AppDelegate::showOverlay(qt::EngineClient& engine) {
  // Once: the controller, the two actions, the marker key, the model's
  // switch for the overlay key, and that key when its preference is on.
  overlay_->showOverlay(engine);
}

gui::OverlayController* AppDelegate::overlay() const { return overlay_->controller(); }

void AppDelegate::showDebugLog(qt::EngineClient& engine, logs::DebugTab tab) {
  if (!debugLog_) debugLog_ = std::make_unique<gui::LogsWindow>(engine);
  debugLog_->showTab(tab);
}

void AppDelegate::showIncidents() {
  if (!engine_) return;
  // Here: create the Incidents window on first use and bring it forward.
}

}  // namespace app::shellapp
