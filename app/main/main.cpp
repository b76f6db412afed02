// Korvanelle: the tray application. It starts the monitoring service as
// its child, shows the state of the connection in the system tray and
// opens its popover from there. One copy per user: a second launch asks
// the first to open its popover and exits.
//
// Usage: Korvanelle --help (core/launch/command_line.cpp). --open-route ROUTE
// also shows the popover's content for ROUTE in an ordinary window, for
// desktops without a tray, tests and screenshots.
#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/launch/command_line.h"
#include "core/link/system_log.h"
#include "core/live/login_item.h"
#include "core/present/popover/route.h"
#include "main/shellapp/app_delegate.h"
#include "main/shellapp/application.h"
#include "main/shellapp/display_guard.h"
#include "main/shellapp/quit_signals.h"
#include "main/shellapp/single_instance.h"
#include "main/wiring/system_parts.h"
#include "qt/link/daemon_process.h"
#include "qt/live/engine_client.h"
#include "util/debug_quote.h"

using namespace app;

int main(int argc, char** argv) {
  // Read before anything else: a copy already running would otherwise
  // take "--help" as a launch and open its popover.
  const auto args = launch::parseAppArgs(std::vector<std::string>(argv + 1, argv + argc));
  if (args.verdict == launch::Verdict::kHelp) {
    std::fputs(launch::kAppUsage, stdout);
    return 0;
  }
  if (args.verdict == launch::Verdict::kVersion) {
    std::fputs(launch::versionText(KORVANELLE_VERSION).c_str(), stdout);
    return 0;
  }
  std::optional<present::popover::Route> route;
  if (args.route) route = present::popover::parseRoute(*args.route);
  if (args.verdict == launch::Verdict::kRefuse || (args.route && !route)) {
    const std::string why = args.verdict == launch::Verdict::kRefuse ? args.why : "unknown route " + *args.route;
    std::fprintf(stderr, "Korvanelle: %s\n", why.c_str());
    std::fputs(launch::kAppUsage, stderr);
    return 2;
  }
  // Where no display can be opened, one line says so before anything is
  // taken or made (Qt itself would abort with a page about reinstalling);
  // a copy already running on a display is still asked to open.
  const auto env = [](const char* name) {
    const char* v = std::getenv(name);
    return std::string(v ? v : "");
  };
  if (auto why = launch::missingDisplay(args.platform, env)) {
    if (auto folder = shellapp::SingleInstance::runtimeFolder()) {
      shellapp::SingleInstance running(*folder);
      if (std::filesystem::exists(running.socketPath()) &&
          (args.route ? running.forwardOpenRoute(*args.route, std::chrono::seconds(1))
                      : running.forwardOpen(std::chrono::seconds(1)))) {
        return 0;
      }
    }
    std::fprintf(stderr, "Korvanelle: no display: %s\n", why->c_str());
    return 1;
  }
  // Before the display is opened: a second copy forwards and leaves even
  // where it could not show anything.
  std::unique_ptr<shellapp::SingleInstance> instance;
  if (auto folder = shellapp::SingleInstance::runtimeFolder()) {
    instance = std::make_unique<shellapp::SingleInstance>(*folder);
    if (!instance->tryLock()) {
      const bool answered =
          args.route
              ? instance->forwardOpenRoute(*args.route, std::chrono::seconds(5))
              : instance->forwardOpen(std::chrono::seconds(5));
      if (!answered) {
        link::systemLog("[Korvanelle] another copy is running but did not answer");
      }
      return 0;
    }
  } else {
    link::systemLog("[Korvanelle] no private runtime folder: running without the single-copy guard");
  }

  // A display named but not reachable is found only by Qt.
  std::optional<shellapp::DisplayGuard> displayGuard(std::in_place, "Korvanelle");
  QApplication qapp(argc, argv);
  displayGuard.reset();
  shellapp::prepareApplication(qapp);

  qt::EngineClient engine(wiring::systemEngineParts());
  shellapp::AppDelegate delegate(engine, std::make_unique<qt::DaemonProcess>());
  QObject::connect(&qapp, &QCoreApplication::aboutToQuit, &delegate,
                   &shellapp::AppDelegate::applicationWillTerminate);
  shellapp::QuitSignals quitSignals([](int) { QCoreApplication::quit(); });
  if (instance) {
    QObject::connect(instance.get(), &shellapp::SingleInstance::openRequested, &delegate,
                     &shellapp::AppDelegate::openPopover);
    QObject::connect(instance.get(), &shellapp::SingleInstance::openRouteRequested, &delegate,
                     [&delegate](const QString& text) {
                       if (auto route = present::popover::parseRoute(text.toStdString())) {
                         delegate.openRoute(*route);
                       }
                     });
    if (!instance->listen()) {
      link::systemLog("[Korvanelle] cannot listen for later launches at " +
                      zr::util::debug_quote(instance->socketPath()));
    }
  }

  // A login entry that is on starts this copy from now on (see adoptEntry):
  // one written by a copy in a checkout would otherwise go on starting that
  // one, or nothing once the checkout is gone.
  live::XdgLoginItem().adoptEntry();

  delegate.start(route.has_value());
  if (route) delegate.openRoute(*route);
  return qapp.exec();
}
