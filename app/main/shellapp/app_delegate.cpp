#include "main/shellapp/app_delegate.h"

#include <QCoreApplication>
#include <QSystemTrayIcon>
#include <QTimer>

#include "core/link/system_log.h"
#include "core/live/login_item.h"
#include "core/supervisor/backoff.h"
#include "gui/export/file_dialog_chooser.h"
#include "gui/logs/logs_window.h"
#include "gui/overlay/overlay_quick_settings.h"
#include "gui/overlay/overlay_startup.h"
#include "gui/popover/root_popover.h"
#include "gui/shell/incidents_window.h"
#include "gui/shell/popover_host.h"
#include "gui/shell/tray_controller.h"
#include "gui/theme/font.h"
#include "main/shellapp/update_check.h"
#include "platform/compositor/compositor.h"
#include "platform/hotkeys/xcb_global_hotkeys.h"
#include "platform/notify/notifications.h"
#include "platform/overlay/x11_overlay_desktop.h"
#include "platform/reveal/file_manager_revealer.h"
#include "qt/export/export_controller.h"
#include "qt/link/daemon_process.h"
#include "qt/live/engine_client.h"
#include "qt/readiness/engine_parts.h"
#include "qt/readiness/readiness_check.h"

namespace app::shellapp {

inline constexpr const char* kNoTrayLine =
    "[Korvanelle] no system tray found: the popover opens as a window at each launch";

AppDelegate::AppDelegate(qt::EngineClient& engine, std::unique_ptr<qt::DaemonProcess> daemon,
                         OverlayServices overlayServices, QObject* parent)
    : QObject(parent),
      model_(&engine),
      daemon_(std::move(daemon)),
      notifier_(std::make_unique<platform::Notifications>()),
      readiness_(std::make_unique<qt::ReadinessCheck>(qt::readinessPartsFor(&engine))),
      overlayServices_(std::move(overlayServices)) {
  makeServices();
  if (!overlayServices_.hotkeys) overlayServices_.hotkeys = platform::makeGlobalHotkeys();
  if (!overlayServices_.desktop) overlayServices_.desktop = platform::makeOverlayDesktop();
  overlay_ = std::make_unique<gui::OverlayStartup>(*overlayServices_.hotkeys, *overlayServices_.desktop);
  // Any click on a notice opens the Incidents window.
  connect(notifier_.get(), &platform::Notifications::openIncidentsRequested, this,
          &AppDelegate::showIncidents);
}

// The overlay goes before the desktop services it uses.
AppDelegate::~AppDelegate() { overlay_.reset(); }


void AppDelegate::start(bool withRoute) {
  if (started_ || !model_) return;
  started_ = true;
  withRoute_ = withRoute;

  tray_ = std::make_unique<gui::TrayController>(model_->live(), model_->prefs());
  connect(tray_.get(), &gui::TrayController::clicked, this, &AppDelegate::togglePopover);
  connect(tray_.get(), &gui::TrayController::openRequested, this, &AppDelegate::openPopover);
  connect(tray_.get(), &gui::TrayController::quitRequested, qApp, &QCoreApplication::quit,
          Qt::QueuedConnection);
  trayAvailable_ = QSystemTrayIcon::isSystemTrayAvailable();
  // Shown either way: a tray that appears later embeds the icon.
  tray_->show();
  startService();
  if (!trayAvailable_) {
    finishStart();
    return;
  }
  // Built before the event loop runs, the popover and the rest would keep
  // the icon out of the tray until they were done.
  connect(tray_.get(), &gui::TrayController::iconShown, this, &AppDelegate::finishStart);
  QTimer::singleShot(kIconWait, this, &AppDelegate::finishStart);
}

void AppDelegate::startService() {
  QPointer<qt::EngineClient> engine = model_;
  if (daemon_) {
    // 1. The service's lines (and the supervisor's) to the Service feed.
    daemon_->onLogLine = [this, engine](const std::string& line) {
      if (engine) engine->logs().appendDaemonLog(line);
    };
    // Whether it runs, so that nothing is shown as measured while it does
    // not, and why.
    daemon_->onStopped = [engine](const std::string& reason) {
      if (engine) engine->live().serviceStopped(reason);
    };
    daemon_->onStarted = [engine] {
      if (engine) engine->live().serviceStarted();
    };
    // 2. The access token, before the service starts.
    daemon_->onStreamToken = [engine](const std::string& token) {
      if (engine) engine->settings().setStreamAccessToken(token);
    };
  }
  // 3.
  startDaemon();
}

void AppDelegate::finishStart() {
  if (finished_ || !model_) return;
  finished_ = true;
  // The popover the tray item opens.
  popover_ = std::make_unique<gui::PopoverHost>([] { return platform::compositorActive(); });
  popover_->setContent(makeContent(false, {}));
  if (!trayAvailable_) {
    link::systemLog(kNoTrayLine);
    if (!withRoute_) popover_->openAsWindow();
  }
  gui::reportMissingApplicationFont();
  runStartupTask();
}

void AppDelegate::runStartupTask() {
  QPointer<AppDelegate> self(this);
  QPointer<qt::EngineClient> engine = model_;
  qt::EngineClient& model = *model_;

  // 4.
  model.openLiveLog = [self, engine](logs::DebugTab tab) {
    if (self && engine) self->showDebugLog(*engine, tab);
  };
  // 5.
  model.restartDaemon = [self] {
    if (self) self->restartDaemon();
  };
  // 6.
  configureNotifications(model);
  // 7.
  model.checkForUpdates = [self] {
    if (self) self->checkForUpdates();
  };
  // 8.
  model.startFeed();
  // 9.
  showOverlay(model);
}

void AppDelegate::applicationWillTerminate() {
  if (daemon_) daemon_->stop();
}

void AppDelegate::openPopover() {
  if (started_) finishStart();
  if (!popover_) return;
  if (trayAvailable_) {
    popover_->open(tray_->iconGeometry());
  } else {
    popover_->openAsWindow();
  }
}

QWidget* AppDelegate::makeContent(bool window, std::vector<present::popover::Route> routes) {
  using gui::popover::RootPopover;
  QPointer<AppDelegate> self(this);
  RootPopover::Hooks hooks;
  hooks.requestNotificationPermission = [self] {
    if (self) self->notifier_->requestPermission();
  };
  // After the click that asked has returned.
  hooks.quit = [] { QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection); };
  hooks.makeOverlaySection = [](qt::AppPreferences& prefs) -> QWidget* {
    return new gui::OverlayQuickSettings(prefs);
  };
  return new RootPopover(*model_, services_, std::move(hooks),
                         window ? RootPopover::Mode::window : RootPopover::Mode::popover,
                         std::move(routes));
}

void AppDelegate::openRoute(const present::popover::Route& route) {
  if (!model_) return;
  if (waitingForService_) {
    pendingRoute_ = route;  // a later request while waiting: that route
    return;
  }
  // A panel asks the service for its record once, when it is first shown:
  // right after launch the service is not listening yet, and the panel
  // would stay without it. The window waits for the service's first word
  // (a tick, a status, a list), at most kRouteWait.
  if (!model_->hasSocketClient() || !model_->live().latencyBuffer().empty()) {
    showRoute(route);
    return;
  }
  waitingForService_ = true;
  pendingRoute_ = route;
  auto ready = [this] {
    if (!waitingForService_) return;
    waitingForService_ = false;
    routeWaitDeadline_.stop();
    for (const auto& c : routeWait_) disconnect(c);
    routeWait_.clear();
    showRoute(*pendingRoute_);
  };
  routeWait_ = {
      connect(&model_->live(), &qt::LiveStatus::latencyBufferChanged, this, ready),
      connect(&model_->live(), &qt::LiveStatus::statusChanged, this, ready),
      connect(&model_->live(), &qt::LiveStatus::incidentsChanged, this, ready),
      connect(&model_->live(), &qt::LiveStatus::sessionsChanged, this, ready),
      connect(&routeWaitDeadline_, &QTimer::timeout, this, ready),
  };
  routeWaitDeadline_.setSingleShot(true);
  routeWaitDeadline_.start(kRouteWait);
}

void AppDelegate::showRoute(const present::popover::Route& route) {
  if (!routeWindow_) {
    routeWindow_ = std::make_unique<gui::PopoverHost>([] { return false; });
    routeWindow_->setContent(makeContent(true, {route}));
  } else if (auto* root = qobject_cast<gui::popover::RootPopover*>(routeWindow_->content())) {
    root->path().reset({route});
  }
  routeWindow_->openAsWindow();
}

void AppDelegate::togglePopover() {
  if (started_) finishStart();
  if (popover_) popover_->toggle(tray_->iconGeometry());
}

void AppDelegate::restartDaemon() {
  if (daemon_) daemon_->restart();
}

void AppDelegate::startDaemon() {
  if (daemon_) daemon_->start();
}

void AppDelegate::checkForUpdates() { shellapp::checkForUpdates(); }

}  // namespace app::shellapp
