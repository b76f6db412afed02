// The application delegate: owns the service supervisor and the long-lived
// controllers, shows the tray item and the popover, and wires the live
// model to them in a fixed order at start-up.
//
// Start-up (start()), each step done before the next:
//   the tray item is shown (or, without a tray, the popover as a window);
//   1. the supervisor's log lines go to the model's Service feed;
//   2. the supervisor's stream token goes to the model;
//   3. the service is started;
//   4. the model's Logs-window slot;
//   5. the model's restart slot;
//   6. the notification slots (configureNotifications);
//   7. the model's update-check slot;
//   8. the model's live feed (startFeed);
//   9. the overlay and its hot keys (showOverlay).
// Every slot holds the delegate and the model weakly: once either is gone
// it does nothing. Quitting stops the service (applicationWillTerminate)
// without waiting for it.
//
// The controllers plug in at app_delegate_controllers.cpp: the
// notifications and the Logs window; the overlay, the hot keys and the
// Incidents window have their places there and do nothing yet.
#pragma once

#include <QObject>
#include <QPointer>

#include <memory>

#include "logs/log_feed.h"

namespace app::qt {
class DaemonProcess;
class EngineClient;
class ReadinessCheck;
}  // namespace app::qt

namespace app::gui {
class LogsWindow;
class PopoverHost;
class TrayController;
}  // namespace app::gui

namespace app::platform {
class Notifications;
}

namespace app::shellapp {

class AppDelegate : public QObject {
  Q_OBJECT

 public:
  // `daemon` may be null (a model fed from a fixture has no service).
  AppDelegate(qt::EngineClient& engine, std::unique_ptr<qt::DaemonProcess> daemon,
              QObject* parent = nullptr);
  ~AppDelegate() override;

  // Shows the tray item and runs the start-up steps; once.
  void start();
  // Stops the service: the termination signal, not awaited.
  void applicationWillTerminate();

  // Opens the popover: under the tray icon, or as a window without a tray.
  void openPopover();
  // The tray click: opens the popover, or closes it when open.
  void togglePopover();

  void restartDaemon();
  void startDaemon();
  void checkForUpdates();

  // ---- controllers brought by other parts of the shell ----
  // Keeps the model and hands its two notification slots to the notifier.
  void configureNotifications(qt::EngineClient& engine);
  // The first call creates and starts the overlay controller and registers
  // the hot keys; later calls do nothing.
  void showOverlay(qt::EngineClient& engine);
  // Opens the Logs window on `tab`, created on first use.
  void showDebugLog(qt::EngineClient& engine, logs::DebugTab tab);
  // Brings the Incidents window forward, created on first use; nothing
  // before the start-up has kept the model.
  void showIncidents();

  gui::TrayController* tray() const { return tray_.get(); }
  gui::PopoverHost* popover() const { return popover_.get(); }
  qt::DaemonProcess* daemon() const { return daemon_.get(); }
  gui::LogsWindow* logsWindow() const { return debugLog_.get(); }
  // The readiness check, for the popover's panels (AppServices): it lives
  // as long as the application, so a check goes on when its panel closes.
  qt::ReadinessCheck* readiness() const { return readiness_.get(); }
  bool trayAvailable() const { return trayAvailable_; }

 private:
  void runStartupTask();

  QPointer<qt::EngineClient> model_;
  std::unique_ptr<qt::DaemonProcess> daemon_;
  std::unique_ptr<platform::Notifications> notifier_;
  std::unique_ptr<qt::ReadinessCheck> readiness_;
  // Created on first use, kept for the life of the application.
  std::unique_ptr<gui::LogsWindow> debugLog_;
  // Set by configureNotifications; kept for showIncidents.
  QPointer<qt::EngineClient> engine_;
  std::unique_ptr<gui::TrayController> tray_;
  std::unique_ptr<gui::PopoverHost> popover_;
  bool trayAvailable_ = false;
  bool started_ = false;
  bool overlayShown_ = false;
};

}  // namespace app::shellapp
