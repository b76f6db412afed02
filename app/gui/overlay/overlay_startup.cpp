/*
 * Starts the overlay controller once and connects the global hot keys to the engine's preferences
 * and realtime session.
 */
#include "gui/overlay/overlay_startup.h"

#include <QPointer>

#include "gui/overlay/overlay_controller.h"
#include "qt/live/engine_client.h"

namespace app::gui {

OverlayStartup::OverlayStartup(desktop::GlobalHotkeys& keys, desktop::OverlayDesktop& desktop,
                               AnimationClock clock)
    : desktop_(desktop), clock_(std::move(clock)), hotkeys_(keys) {}

// Defined here, where OverlayController is a complete type, as the unique_ptr needs to delete it.
OverlayStartup::~OverlayStartup() = default;

void OverlayStartup::showOverlay(qt::EngineClient& engine) {
  // The controller doubles as the mark that start-up has run, so the keys are not wired or
  // registered twice.
  if (controller_) return;
  controller_ = std::make_unique<OverlayController>(engine.live(), engine.prefs(), desktop_, clock_);
  controller_->start();

  // The model is held weakly: a key pressed after it is gone does nothing.
  QPointer<qt::AppPreferences> prefs(&engine.prefs());
  hotkeys_.onToggle = [prefs] {
    if (prefs) prefs->setOverlayEnabled(!prefs->overlayEnabled());
  };
  QPointer<qt::RealtimeSession> realtime(&engine.realtime());
  hotkeys_.onMarkLag = [realtime] {
    if (realtime) realtime->markLagNow();
  };
  hotkeys_.registerMarker();
  engine.prefs().setHotkeyEnabled = [this](bool on) {
    if (on)
      hotkeys_.registerToggle();
    else
      hotkeys_.unregister();
  };
  if (engine.prefs().overlayHotkeyEnabled()) hotkeys_.registerToggle();
}

}  // namespace app::gui
