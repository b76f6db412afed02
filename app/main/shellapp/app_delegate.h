// The application delegate: owns the service supervisor and the long-lived
// controllers, shows the tray item and the popover, and wires the live
// model to them in a fixed order at start-up.
//
// Start-up (start()), each step done before the next:
//   the tray item is shown;
//   1. the supervisor's log lines go to the model's Service feed;
//   2. the supervisor's stream token goes to the model;
//   3. the service is started;
//   -- with a tray, the rest waits until its icon is on screen (at most
//      kIconWait): the icon is what a launch is judged by, and the service
//      starts up meanwhile; without one, nothing waits --
//   the popover is built (or, without a tray, opened as a window);
//   4. the model's Logs-window slot;
//   5. the model's restart slot;
//   6. the notification slots (configureNotifications);
//   7. the model's update-check slot;
//   8. the model's live feed (startFeed);
//   9. the overlay and its hot keys (showOverlay).
// Opening the popover before then finishes the start-up first.
// Every slot holds the delegate and the model weakly: once either is gone
// it does nothing. Quitting stops the service (applicationWillTerminate)
// without waiting for it.
//
// The controllers plug in at app_delegate_controllers.cpp: the
// notifications, the Logs window, the Incidents window, the overlay with
// its hot keys. The services every panel is built with (the export
// controller and its save dialog, the file revealer, the readiness check,
// the login item) live here, as long as the application.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/desktop/global_hotkeys.h"
#include "core/desktop/overlay_desktop.h"
#include "core/logs/log_feed.h"
#include "core/present/popover/route.h"
#include "core/supervisor/stopped_reason.h"
#include "gui/navigation/panel_context.h"

namespace app::qt {
class DaemonProcess;
class EngineClient;
class ExportController;
class ReadinessCheck;
}  // namespace app::qt

namespace app::gui {
class FileDialogChooser;
class IncidentsWindow;
class LogsWindow;
class OverlayController;
class OverlayStartup;
class PopoverHost;
class TrayController;
}  // namespace app::gui

namespace app::platform {
class FileManagerRevealer;
class Notifications;
}

namespace app::live {
class XdgLoginItem;
}

namespace app::shellapp {

class AppDelegate : public QObject {
  Q_OBJECT

 public:
  // What the overlay and its hot keys reach of the desktop; left empty,
  // the running desktop's (X11, else stand-ins that do nothing).
  struct OverlayServices {
    std::unique_ptr<desktop::GlobalHotkeys> hotkeys;
    std::unique_ptr<desktop::OverlayDesktop> desktop;
  };

  // `daemon` may be null (a model fed from a fixture has no service). The
  // hot-key manager is made here, with nothing registered.
  AppDelegate(qt::EngineClient& engine, std::unique_ptr<qt::DaemonProcess> daemon,
              OverlayServices overlayServices = {}, QObject* parent = nullptr);
  ~AppDelegate() override;

  // Shows the tray item and runs the start-up steps; once. `withRoute`: the
  // caller opens a route's window right after (`--open-route`), which a
  // desktop without a tray then gets in place of the popover's window.
  void start(bool withRoute = false);
  static constexpr std::chrono::milliseconds kIconWait{500};
  // Every start-up step has run.
  bool startupDone() const { return finished_; }
  // Stops the service: the termination signal, not awaited.
  void applicationWillTerminate();

  // Opens the popover: under the tray icon, or as a window without a tray.
  void openPopover();
  // The tray click: opens the popover, or closes it when open.
  void togglePopover();
  // `--open-route`: the popover's content for `route` in an ordinary
  // window (one; a later request shows its route there instead). Until
  // the service has been heard from (at most kRouteWait after launch) the
  // window waits, so its panel's first request finds the service.
  void openRoute(const present::popover::Route& route);
  static constexpr std::chrono::milliseconds kRouteWait{10'000};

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
  // What panels are built with.
  const gui::AppServices& services() const { return services_; }
  gui::IncidentsWindow* incidentsWindow() const { return incidents_.get(); }

  gui::TrayController* tray() const { return tray_.get(); }
  gui::PopoverHost* popover() const { return popover_.get(); }
  gui::PopoverHost* routeWindow() const { return routeWindow_.get(); }
  qt::DaemonProcess* daemon() const { return daemon_.get(); }
  gui::LogsWindow* logsWindow() const { return debugLog_.get(); }
  // Null until showOverlay() ran.
  gui::OverlayController* overlay() const;
  // The readiness check, for the popover's panels (AppServices): it lives
  // as long as the application, so a check goes on when its panel closes.
  qt::ReadinessCheck* readiness() const { return readiness_.get(); }
  bool trayAvailable() const { return trayAvailable_; }

 private:
  void startService();
  void finishStart();
  void runStartupTask();
  void makeServices();
  void showRoute(const present::popover::Route& route);
  // The popover's content (with onboarding) or a route window's.
  QWidget* makeContent(bool window, std::vector<present::popover::Route> routes);

  QPointer<qt::EngineClient> model_;
  std::unique_ptr<qt::DaemonProcess> daemon_;
  std::unique_ptr<platform::Notifications> notifier_;
  std::unique_ptr<qt::ReadinessCheck> readiness_;
  // Created on first use, kept for the life of the application.
  std::unique_ptr<gui::LogsWindow> debugLog_;
  // Set by configureNotifications; kept for showIncidents.
  QPointer<qt::EngineClient> engine_;
  std::unique_ptr<gui::FileDialogChooser> chooser_;
  std::unique_ptr<platform::FileManagerRevealer> revealer_;
  std::unique_ptr<live::XdgLoginItem> loginItem_;
  std::unique_ptr<qt::ExportController> exports_;
  gui::AppServices services_;
  // Created on first use, kept for the life of the application.
  std::unique_ptr<gui::IncidentsWindow> incidents_;
  std::unique_ptr<gui::TrayController> tray_;
  std::unique_ptr<gui::PopoverHost> popover_;
  OverlayServices overlayServices_;
  // The hot-key manager from the start; the overlay controller from
  // showOverlay() on.
  std::unique_ptr<gui::OverlayStartup> overlay_;
  std::unique_ptr<gui::PopoverHost> routeWindow_;
  std::optional<present::popover::Route> pendingRoute_;
  bool waitingForService_ = false;
  QTimer routeWaitDeadline_;
  std::vector<QMetaObject::Connection> routeWait_;
  bool trayAvailable_ = false;
  bool started_ = false;
  bool withRoute_ = false;
  bool finished_ = false;
};

}  // namespace app::shellapp
