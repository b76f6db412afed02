// Where the controllers of the other parts of the shell plug into the
// application delegate: the notifications, the overlay with its hot keys,
// the Logs window and the Incidents window, and the services panels are
// built with.
#include <QApplication>

#include "core/live/login_item.h"
#include "gui/export/file_dialog_chooser.h"
#include "gui/logs/logs_window.h"
#include "gui/overlay/overlay_startup.h"
#include "gui/shell/incidents_window.h"
#include "main/shellapp/app_delegate.h"
#include "platform/notify/notifications.h"
#include "platform/reveal/file_manager_revealer.h"
#include "qt/export/export_controller.h"
#include "qt/format/qt_time_text.h"
#include "qt/live/engine_client.h"
#include "util/clock.h"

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
  if (!debugLog_) debugLog_ = std::make_unique<gui::LogsWindow>(engine.logs(), engine.live());
  debugLog_->showTab(tab);
}

void AppDelegate::makeServices() {
  chooser_ = std::make_unique<gui::FileDialogChooser>();
  revealer_ = std::make_unique<platform::FileManagerRevealer>();
  qt::ExportController::Services exports;
  exports.chooser = chooser_.get();
  exports.revealer = revealer_.get();
  exports.beep = [] { QApplication::beep(); };
  exports.nowMs = [] { return zr::util::epoch_ms(); };
  exports.timeText = [] { return std::make_unique<qt::QtTimeText>(qt::QtTimeText::current()); };
  exports_ = std::make_unique<qt::ExportController>(std::move(exports));
  loginItem_ = std::make_unique<live::XdgLoginItem>();
  services_.exports = exports_.get();
  services_.revealer = revealer_.get();
  services_.readiness = readiness_.get();
  services_.loginItem = loginItem_.get();
}

void AppDelegate::showIncidents() {
  if (!engine_) return;
  if (!incidents_) incidents_ = std::make_unique<gui::IncidentsWindow>(*engine_, services_);
  incidents_->show();
}


}  // namespace app::shellapp
