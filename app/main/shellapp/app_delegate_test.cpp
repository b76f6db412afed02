#include "main/shellapp/app_delegate.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QBoxLayout>
#include <QFile>
#include <QProcess>

#include <filesystem>
#include <fstream>

#include "core/link/system_log.h"
#include "core/testing/fake_desktop.h"
#include "core/testing/temp_folder.h"
#include "gui/components/sparkline.h"
#include "gui/components/zr_toggle.h"
#include "gui/logs/logs_window.h"
#include "gui/navigation/nav_row.h"
#include "gui/navigation/panel_header.h"
#include "gui/navigation/route_stack.h"
#include "gui/overlay/overlay_controller.h"
#include "gui/overlay/overlay_quick_settings.h"
#include "gui/popover/now_panel.h"
#include "gui/popover/onboarding_view.h"
#include "gui/popover/root_popover.h"
#include "gui/shell/incidents_window.h"
#include "gui/shell/popover_host.h"
#include "gui/shell/tray_controller.h"
#include "main/shellapp/application.h"
#include "main/shellapp/update_check.h"
#include "qt/fixture/fixture_model.h"
#include "qt/link/daemon_process.h"
#include "qt/testing/engine_rig.h"
#include "qt/testing/qt_test_support.h"

namespace app::shellapp {
namespace {

namespace fs = std::filesystem;

struct LogCapture {
  std::vector<std::string> lines;
  LogCapture() {
    link::setSystemLogSink([this](std::string_view l) { lines.emplace_back(l); });
  }
  ~LogCapture() { link::setSystemLogSink({}); }
  bool has(const std::string& text) const {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }
};

fixture::Timeline healthy() {
  auto t = fixture::loadTimeline(std::string(UI_FIXTURES_DIR) + "/healthy.json");
  EXPECT_TRUE(t) << t.error();
  return t ? std::move(*t) : fixture::Timeline{};
}

TEST(AppDelegate, StartUpWiresTheServiceAndTheModelInOrder) {
  app::testing::TempFolder dir("korvanelle-ad");
  // A stand-in service: says what token it was given, then waits.
  const fs::path service = dir.path / "zr-daemon";
  {
    std::ofstream s(service);
    s << "#!/bin/sh\necho \"token:$ZR_STREAM_TOKEN\" >&2\nexec sleep 30\n";
  }
  fs::permissions(service, fs::perms::owner_all);
  auto daemon = std::make_unique<qt::DaemonProcess>(QString::fromStdString(service.string()),
                                                    dir.path / "stream-token");
  qt::DaemonProcess* supervisor = daemon.get();

  LogCapture log;
  qt::FixtureModel fixture(healthy());
  qt::EngineClient& model = fixture.model();
  AppDelegate delegate(model, std::move(daemon));
  EXPECT_FALSE(model.live().liveMode());
  delegate.start();
  delegate.start();  // once

  // The token reached the model before the service started with it.
  const std::string token = model.settings().streamAccessToken().toStdString();
  EXPECT_EQ(token.size(), 48u);
  ASSERT_TRUE(qt::testing::spinUntil(
      [&] { return model.logs().daemonLogText().find("token:" + token) != std::string::npos; }, 10'000))
      << model.logs().daemonLogText();
  EXPECT_TRUE(model.live().liveMode());
  EXPECT_TRUE(model.openLiveLog && model.restartDaemon && model.checkForUpdates);
  EXPECT_TRUE(model.notifyTransition && model.notifySessionRecap);
  // The Logs slot opens the one Logs window on the tab asked for.
  model.openLiveLog(logs::DebugTab::engine);
  ASSERT_NE(delegate.logsWindow(), nullptr);
  gui::LogsWindow* logs = delegate.logsWindow();
  EXPECT_TRUE(logs->isVisible());
  EXPECT_EQ(logs->tab(), logs::DebugTab::engine);
  model.openLiveLog(logs::DebugTab::metrics);
  EXPECT_EQ(delegate.logsWindow(), logs);
  EXPECT_EQ(logs->tab(), logs::DebugTab::metrics);
  const qint64 pid = supervisor->childPid();
  ASSERT_GT(pid, 0);

  model.checkForUpdates();
  EXPECT_TRUE(log.has(kUpdatesFromPackageManager));

  // The model's restart slot restarts the service.
  model.restartDaemon();
  ASSERT_TRUE(qt::testing::spinUntil(
      [&] { return supervisor->childPid() > 0 && supervisor->childPid() != pid; }, 10'000));
  const qint64 second = supervisor->childPid();

  // Quitting sends the termination signal and does not wait.
  delegate.applicationWillTerminate();
  EXPECT_TRUE(qt::testing::spinUntil([&] { return ::kill(second, 0) != 0; }, 10'000));
}

// "Service not running" says how the service ended: the signal that ended
// it (its last line then is a routine one, not a reason), or its exit
// status with the line it wrote last.
TEST(AppDelegate, ServiceNotRunningSaysHowTheServiceEnded) {
  struct Row {
    const char* script;
    std::string reason;
  };
  const Row rows[] = {
      {"echo '[zr-ipc] listening on /run/x/zr.sock' >&2\nkill -9 $$\n",
       "zr-daemon was ended by signal 9 (SIGKILL)"},
      {"echo '[zr-daemon] cannot open database: disk full' >&2\nexit 1\n",
       "zr-daemon exited with status 1: [zr-daemon] cannot open database: disk full"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.reason);
    app::testing::TempFolder dir("korvanelle-ad");
    const fs::path service = dir.path / "zr-daemon";
    {
      std::ofstream s(service);
      s << "#!/bin/sh\n" << r.script;
    }
    fs::permissions(service, fs::perms::owner_all);
    auto daemon = std::make_unique<qt::DaemonProcess>(QString::fromStdString(service.string()),
                                                      dir.path / "stream-token");
    LogCapture log;
    qt::FixtureModel fixture(healthy());
    qt::EngineClient& model = fixture.model();
    AppDelegate delegate(model, std::move(daemon));
    delegate.start();
    ASSERT_TRUE(qt::testing::spinUntil(
        [&] { return model.live().status().source == StatusSource::serviceDown; }, 10'000));
    EXPECT_EQ(model.live().status().sourceReason, r.reason);
    delegate.applicationWillTerminate();
  }
}

TEST(AppDelegate, WithoutATrayThePopoverOpensAsAWindowAtEachLaunch) {
  LogCapture log;
  qt::FixtureModel fixture(healthy());
  AppDelegate delegate(fixture.model(), nullptr);
  delegate.start();
  fixture.advanceToEnd();
  ASSERT_TRUE(fixture.settle());
  ASSERT_FALSE(delegate.trayAvailable());  // offscreen has no tray
  EXPECT_EQ(log.lines.size(), 1u);
  EXPECT_TRUE(delegate.popover()->isOpen());
  EXPECT_TRUE(delegate.popover()->isWindowMode());
  EXPECT_EQ(delegate.tray()->face().toolTip, "Korvanelle \u2014 24 ms");

  delegate.popover()->close();
  delegate.openPopover();  // what a later launch asks for
  EXPECT_TRUE(delegate.popover()->isOpen());
  EXPECT_TRUE(delegate.popover()->isWindowMode());
}

TEST(AppDelegate, PopoverContentAndRouteWindow) {
  qt::FixtureModel fixture(healthy());
  AppDelegate delegate(fixture.model(), nullptr);
  using present::popover::Route;
  delegate.start(true);
  fixture.advanceToEnd();
  ASSERT_TRUE(fixture.settle());
  delegate.openRoute(Route::settingsList());
  // The popover holds the popover's content: onboarding on a first run.
  auto* root = qobject_cast<gui::popover::RootPopover*>(delegate.popover()->content());
  ASSERT_NE(root, nullptr);
  EXPECT_NE(root->onboarding(), nullptr);
  // No tray here, but a route was asked for: its window instead of the
  // popover's.
  EXPECT_FALSE(delegate.popover()->isOpen());
  ASSERT_NE(delegate.routeWindow(), nullptr);
  EXPECT_TRUE(delegate.routeWindow()->isOpen());
  EXPECT_TRUE(delegate.routeWindow()->isWindowMode());
  auto* shown = qobject_cast<gui::popover::RootPopover*>(delegate.routeWindow()->content());
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->onboarding(), nullptr) << "a route window never shows onboarding";
  ASSERT_NE(shown->panelHeader(), nullptr);
  EXPECT_EQ(shown->panelHeader()->title(), "Settings");

  // The panels get the application's services: the session preflight
  // finds the readiness check.
  delegate.openRoute(Route::preflight());
  EXPECT_EQ(shown->panelHeader()->title(), "Session Preflight");
  EXPECT_EQ(shown->destination()->metaObject()->className(), std::string("app::gui::PreflightPanel"));

  // A later request shows its route in the same window.
  gui::PopoverHost* window = delegate.routeWindow();
  delegate.openRoute(Route::history());
  EXPECT_EQ(delegate.routeWindow(), window);
  EXPECT_EQ(shown->panelHeader()->title(), "Last 2 hours");
}

// The Now panel the application builds carries the overlay's quick
// settings between the latency chart and the rows, and they reach the model.
TEST(AppDelegate, TheNowPanelHoldsTheOverlayQuickSettings) {
  qt::FixtureModel fixture(healthy());
  fixture.model().prefs().setOnboardingComplete(true);
  AppDelegate delegate(fixture.model(), nullptr);
  delegate.start();
  fixture.advanceToEnd();
  ASSERT_TRUE(fixture.settle());
  auto* root = qobject_cast<gui::popover::RootPopover*>(delegate.popover()->content());
  ASSERT_NE(root, nullptr);
  gui::popover::NowPanel* now = root->nowPanel();
  ASSERT_NE(now, nullptr);
  auto* overlay = qobject_cast<gui::OverlayQuickSettings*>(now->overlaySection());
  ASSERT_NE(overlay, nullptr) << "the Now panel has no OVERLAY section";
  ASSERT_TRUE(overlay->isVisible());

  // In the panel's order: chart, divider, overlay section, divider, rows.
  auto* column = qobject_cast<QBoxLayout*>(now->layout());
  ASSERT_NE(column, nullptr);
  const int chart = column->indexOf(now->strip(now->sparkline()));
  const int section = column->indexOf(overlay);
  const int rows = column->indexOf(now->navRows().front()->parentWidget());
  ASSERT_GE(chart, 0);
  EXPECT_EQ(section, chart + 2);
  EXPECT_EQ(rows, section + 2);
  EXPECT_LT(now->strip(now->sparkline())->geometry().bottom(), overlay->geometry().top());
  EXPECT_LT(overlay->geometry().bottom(), now->navRows().front()->mapTo(now, QPoint()).y());

  const bool clickThrough = fixture.model().prefs().clickThrough();
  overlay->clickThroughToggle()->click();
  EXPECT_EQ(fixture.model().prefs().clickThrough(), !clickThrough);
}

TEST(AppDelegate, ARouteWindowWaitsForTheServicesFirstWord) {
  qt::testing::EngineRig rig;
  rig.connect();  // a socket client, and nothing heard yet
  AppDelegate delegate(*rig.model, nullptr);
  delegate.start(true);
  using present::popover::Route;
  delegate.openRoute(Route::report());
  delegate.openRoute(Route::settingsList());  // while waiting: the later one
  EXPECT_EQ(delegate.routeWindow(), nullptr);
  rig.client->onMeasurement(21);
  ASSERT_NE(delegate.routeWindow(), nullptr);
  EXPECT_TRUE(delegate.routeWindow()->isOpen());
  auto* shown = qobject_cast<gui::popover::RootPopover*>(delegate.routeWindow()->content());
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->panelHeader()->title(), "Settings");
  // Heard from: the next request shows at once.
  delegate.openRoute(Route::report());
  EXPECT_EQ(shown->panelHeader()->title(), "Network Report");
}

TEST(AppDelegate, NoticeClicksOpenTheOneIncidentsWindow) {
  LogCapture log;
  qt::FixtureModel fixture(healthy());
  AppDelegate delegate(fixture.model(), nullptr);
  delegate.showIncidents();  // a click before start-up kept the model
  EXPECT_EQ(delegate.incidentsWindow(), nullptr);
  delegate.start();
  EXPECT_NE(delegate.services().exports, nullptr);

  delegate.showIncidents();
  gui::IncidentsWindow* window = delegate.incidentsWindow();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(qt::testing::spinUntil([&] { return window->window()->isVisible(); }, 10'000));
  delegate.showIncidents();
  EXPECT_EQ(delegate.incidentsWindow(), window);

}

// The overlay step with the overlay key's preference off at start: one
// controller however often it runs, the marker key alone, and the overlay
// key once the preference is switched on.
TEST(AppDelegate, OverlayStepRegistersTheMarkerKeyAlwaysAndTheOverlayKeyByPreference) {
  using desktop::Hotkey;
  qt::testing::EngineRig rig(std::map<std::string, std::string>{{"overlay.hotkeyEnabled", "false"}});
  rig.connect();
  auto keysOwned = std::make_unique<app::testing::FakeHotkeys>();
  app::testing::FakeHotkeys& keys = *keysOwned;
  AppDelegate delegate(*rig.model, nullptr,
                       {std::move(keysOwned), std::make_unique<app::testing::FakeOverlayDesktop>()});
  EXPECT_EQ(delegate.overlay(), nullptr);
  EXPECT_TRUE(keys.log.empty());

  delegate.showOverlay(*rig.model);
  gui::OverlayController* controller = delegate.overlay();
  ASSERT_NE(controller, nullptr);
  ASSERT_NE(controller->panel(), nullptr);  // the overlay is enabled: built (hidden while healthy)
  delegate.showOverlay(*rig.model);
  EXPECT_EQ(delegate.overlay(), controller);
  EXPECT_EQ(keys.log, std::vector<std::string>{"grab 2"});

  rig.model->prefs().setOverlayHotkeyEnabled(true);
  rig.model->prefs().setOverlayHotkeyEnabled(true);  // registered once
  EXPECT_EQ(keys.log, (std::vector<std::string>{"grab 2", "grab 1"}));

  // Alt+Shift+L flips the overlay switch (stored); the controller follows.
  keys.press(Hotkey::toggleOverlay);
  EXPECT_FALSE(rig.model->prefs().overlayEnabled());
  EXPECT_EQ(rig.store->values["overlay.visible"], "false");
  ASSERT_TRUE(qt::testing::spinUntil([&] { return controller->panel() == nullptr; }, 10'000));

  // Alt+Shift+M marks when there is realtime activity to mark.
  rig.model->settings().setCustomTargetEnabled(true);
  keys.press(Hotkey::markLag);
  EXPECT_EQ(rig.client->sentOf<link::command::MarkLag>().size(), 1u);

  // Preference off: the overlay key goes, the marker key stays.
  rig.model->prefs().setOverlayHotkeyEnabled(false);
  EXPECT_EQ(keys.log, (std::vector<std::string>{"grab 2", "grab 1", "release 1"}));
  keys.press(Hotkey::toggleOverlay);
  EXPECT_FALSE(rig.model->prefs().overlayEnabled());
  keys.press(Hotkey::markLag);
  EXPECT_EQ(rig.client->sentOf<link::command::MarkLag>().size(), 2u);
}

TEST(AppDelegate, OverlayStepWithTheOverlayKeyOn) {
  qt::testing::EngineRig rig;
  auto keysOwned = std::make_unique<app::testing::FakeHotkeys>();
  app::testing::FakeHotkeys& keys = *keysOwned;
  AppDelegate delegate(*rig.model, nullptr,
                       {std::move(keysOwned), std::make_unique<app::testing::FakeOverlayDesktop>()});
  delegate.showOverlay(*rig.model);
  EXPECT_EQ(keys.log, (std::vector<std::string>{"grab 2", "grab 1"}));
}

}  // namespace
}  // namespace app::shellapp
