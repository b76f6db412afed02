// The places where the controllers of other parts of the shell plug into
// the application delegate: notifications, the overlay with its hot keys,
// the Logs window and the Incidents window. Until those controllers exist
// each place keeps only its bookkeeping.
#include "qtlive/engine_client.h"
#include "shellapp/app_delegate.h"

namespace app::shellapp {

void AppDelegate::configureNotifications(qt::EngineClient& engine) {
  engine_ = &engine;
  // The notifier fills engine.notifyTransition and engine.notifySessionRecap
  // here; until then both slots stay empty and nothing is posted.
}

void AppDelegate::showOverlay(qt::EngineClient&) {
  if (overlayShown_) return;
  overlayShown_ = true;
  // Here: create and start the overlay controller; the hot keys' toggle and
  // mark-lag slots; the lag-marker key; engine.setHotkeyEnabled; the
  // overlay key when engine.overlayHotkeyEnabled().
}

void AppDelegate::showDebugLog(qt::EngineClient&, logs::DebugTab) {
  // Here: create the Logs window on first use and show it on the tab.
}

void AppDelegate::showIncidents() {
  if (!engine_) return;
  // Here: create the Incidents window on first use and bring it forward.
}

}  // namespace app::shellapp
