// Korvanelle: the tray application. It starts the monitoring service as
// its child, shows the state of the connection in the system tray and
// opens its popover from there. One copy per user: a second launch asks
// the first to open its popover and exits.
//
// Usage: Korvanelle [--open-route ROUTE]
//   --open-route  shows ROUTE ("history", "incident:ID", "session:ID", ...)
//                 once started
#include <QApplication>

#include <chrono>
#include <memory>

#include "link/system_log.h"
#include "qtlink/daemon_process.h"
#include "qtlive/engine_client.h"
#include "shellapp/app_delegate.h"
#include "shellapp/application.h"
#include "shellapp/quit_signals.h"
#include "shellapp/single_instance.h"
#include "wiring/system_parts.h"

using namespace app;

int main(int argc, char** argv) {
  // Before the display is opened: a second copy forwards and leaves even
  // where it could not show anything.
  std::unique_ptr<shellapp::SingleInstance> instance;
  if (auto folder = shellapp::SingleInstance::runtimeFolder()) {
    instance = std::make_unique<shellapp::SingleInstance>(*folder);
    if (!instance->tryLock()) {
      if (!instance->forwardOpen(std::chrono::seconds(5))) {
        link::systemLog("[Korvanelle] another copy is running but did not answer");
      }
      return 0;
    }
  } else {
    link::systemLog("[Korvanelle] no private runtime folder: running without the single-copy guard");
  }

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
    if (!instance->listen()) {
      link::systemLog("[Korvanelle] cannot listen for later launches at " + instance->socketPath());
    }
  }

  delegate.start();
  shellapp::openRouteArgument(qapp.arguments(), delegate);
  return qapp.exec();
}
