// Korvanelle: the tray application. It starts the monitoring service as
// its child, shows the state of the connection in the system tray and
// opens its popover from there. One copy per user: a second launch asks
// the first to open its popover and exits.
//
// Usage: Korvanelle [--open-route ROUTE]
//   --open-route ROUTE  also shows the popover's content for ROUTE in an
//                       ordinary window (for desktops without a tray, tests
//                       and screenshots): history, incident:ID, session:ID,
//                       report, preflight, settings, settings:SECTION
#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "link/system_log.h"
#include "present/popover/route.h"
#include "qtlink/daemon_process.h"
#include "qtlive/engine_client.h"
#include "shellapp/app_delegate.h"
#include "shellapp/application.h"
#include "shellapp/quit_signals.h"
#include "shellapp/single_instance.h"
#include "util/debug_quote.h"
#include "wiring/system_parts.h"

using namespace app;

namespace {

constexpr const char* kUsage =
    "usage: Korvanelle [--open-route ROUTE]\n"
    "  ROUTE: history, incident:ID, session:ID, report, preflight, settings, settings:SECTION\n";

struct Options {
  std::optional<std::string> routeText;
  std::optional<present::popover::Route> route;
};

// Our own options; Qt's (-platform, -display, ...) are left to QApplication.
// Nothing when an option of ours is wrong.
std::optional<Options> parseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string value;
    if (std::strcmp(argv[i], "--open-route") == 0) {
      if (i + 1 >= argc) return std::nullopt;
      value = argv[++i];
    } else if (std::strncmp(argv[i], "--open-route=", 13) == 0) {
      value = argv[i] + 13;
    } else {
      continue;
    }
    o.route = present::popover::parseRoute(value);
    if (!o.route) return std::nullopt;
    o.routeText = value;
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = parseOptions(argc, argv);
  if (!options) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // Before the display is opened: a second copy forwards and leaves even
  // where it could not show anything.
  std::unique_ptr<shellapp::SingleInstance> instance;
  if (auto folder = shellapp::SingleInstance::runtimeFolder()) {
    instance = std::make_unique<shellapp::SingleInstance>(*folder);
    if (!instance->tryLock()) {
      const bool answered =
          options->routeText
              ? instance->forwardOpenRoute(*options->routeText, std::chrono::seconds(5))
              : instance->forwardOpen(std::chrono::seconds(5));
      if (!answered) {
        link::systemLog("[Korvanelle] another copy is running but did not answer");
      }
      return 0;
    }
  } else {
    link::systemLog("[Korvanelle] no private runtime folder: running without the single-copy guard");
  }

  // Without X shared memory: with it, every repaint first waits for the X
  // server to have read the previous one (a round trip in
  // QBackingStore::beginPaint) and each flush sends back a completion event
  // that wakes Qt's event thread. The overlay repaints a few small areas
  // several times a second, where sending the pixels costs less than the
  // waiting. A value the user set is kept.
  if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
  QApplication qapp(argc, argv);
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

  delegate.start(options->route.has_value());
  if (options->route) delegate.openRoute(*options->route);
  return qapp.exec();
}
