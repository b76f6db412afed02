/*
 * Drives an AppDelegate over a fixture model, once with a shell script in place of the service and
 * once with neither a service nor a tray. The first test walks through start-up, the slots the
 * delegate puts on the model, a restart and termination; the order matters because later steps
 * compare against the window and process id that earlier ones produced. System log lines are
 * collected by a capture object that holds the log sink for the length of a test.
 */
#include "shellapp/app_delegate.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>

#include <filesystem>
#include <fstream>

#include "link/system_log.h"
#include "logs/logs_window.h"
#include "qtfixture/fixture_model.h"
#include "qtlink/daemon_process.h"
#include "qtlink/qt_test_support.h"
#include "testing/temp_folder.h"
#include "shell/popover_host.h"
#include "shell/tray_controller.h"
#include "shellapp/update_check.h"

namespace app::shellapp {
namespace {

namespace fs = std::filesystem;

// The sink lambda captures `this`, so the object must not move while installed, and the destructor
// sets an empty sink before `lines` is destroyed. has() matches whole lines, not parts of them.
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

// A failed load is reported by EXPECT_TRUE and the test goes on with an empty timeline, since
// ASSERT macros cannot be used in a function that returns a value.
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
    // The inner scope closes the stream before the file is run: the text is flushed, and Linux
    // refuses to execute a file still open for writing.
    std::ofstream s(service);
    // `exec` replaces the shell with sleep, so the pid the supervisor knows is the process that
    // has to end on a signal.
    s << "#!/bin/sh\necho \"token:$ZR_STREAM_TOKEN\" >&2\nexec sleep 30\n";
  }
  fs::permissions(service, fs::perms::owner_all);
  auto daemon = std::make_unique<qt::DaemonProcess>(QString::fromStdString(service.string()),
                                                    dir.path / "stream-token");
  // Taken before the unique_ptr is moved into the delegate; the test needs it later to read the
  // child's pid.
  qt::DaemonProcess* supervisor = daemon.get();

  LogCapture log;
  qt::FixtureModel fixture(healthy());
  qt::EngineClient& model = fixture.model();
  AppDelegate delegate(model, std::move(daemon));
  EXPECT_FALSE(model.liveMode());
  delegate.start();
  delegate.start();  // once

  // The token reached the model before the service started with it.
  const std::string token = model.streamAccessToken().toStdString();
  EXPECT_EQ(token.size(), 48u);
  // The script echoes the token from its environment, so finding the model's own token in the log
  // shows both sides hold the same one. The output arrives asynchronously, hence the spin.
  ASSERT_TRUE(qt::testing::spinUntil(
      [&] { return model.daemonLogText().find("token:" + token) != std::string::npos; }, 10'000))
      << model.daemonLogText();
  EXPECT_TRUE(model.liveMode());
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
  // Kept so the restart below can be recognised by a pid that is positive and different from this
  // one.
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
  // Signal 0 delivers nothing and only asks whether the pid exists; the call fails once the child
  // has ended and been reaped.
  EXPECT_TRUE(qt::testing::spinUntil([&] { return ::kill(second, 0) != 0; }, 10'000));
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
  EXPECT_EQ(delegate.tray()->face().toolTip, "24ms");

  delegate.popover()->close();
  delegate.openPopover();  // what a later launch asks for
  EXPECT_TRUE(delegate.popover()->isOpen());
  EXPECT_TRUE(delegate.popover()->isWindowMode());
}

}  // namespace
}  // namespace app::shellapp
