// korvanelle-fixture: the application with its live model fed from a
// fixture timeline instead of the service (a test tool, not installed).
// The tray, the popover and every view run as in Korvanelle, the same way
// every time, without a service and without a network.
//
// Usage: korvanelle-fixture FIXTURE.json [--at MS | --play [SPEED]] [--open-route ROUTE]
//   --at MS     delivers the steps up to MS at once and holds there (default:
//               the whole timeline)
//   --play      plays the timeline in real time (SPEED times as fast)
//   --open-route ROUTE  also shows the popover's content for ROUTE in an
//               ordinary window, as Korvanelle does
// Quits on SIGTERM, SIGINT or the tray menu's "Quit".
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "present/popover/route.h"
#include "qtfixture/fixture_model.h"
#include "qtlink/daemon_process.h"
#include "shellapp/app_delegate.h"
#include "shellapp/application.h"
#include "shellapp/quit_signals.h"

using namespace app;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: korvanelle-fixture FIXTURE.json [--at MS | --play [SPEED]] "
                 "[--open-route ROUTE]\n");
    return 2;
  }
  auto timeline = fixture::loadTimeline(argv[1]);
  if (!timeline) {
    std::fprintf(stderr, "korvanelle-fixture: %s\n", timeline.error().c_str());
    return 2;
  }
  std::optional<uint64_t> at;
  std::optional<double> speed;
  std::optional<present::popover::Route> route;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--at" && i + 1 < argc) {
      at = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--play") {
      speed = 1.0;
      if (i + 1 < argc && argv[i + 1][0] != '-') speed = std::strtod(argv[++i], nullptr);
    } else if (arg == "--open-route" && i + 1 < argc) {
      route = present::popover::parseRoute(argv[++i]);
      if (!route) {
        std::fprintf(stderr, "korvanelle-fixture: unknown route %s\n", argv[i]);
        return 2;
      }
    } else {
      std::fprintf(stderr, "korvanelle-fixture: unknown argument %s\n", arg.c_str());
      return 2;
    }
  }

  QApplication qapp(argc, argv);
  shellapp::prepareApplication(qapp);
  qt::FixtureModel fixture(std::move(*timeline));
  shellapp::AppDelegate delegate(fixture.model(), nullptr);
  shellapp::QuitSignals quitSignals([](int) { QCoreApplication::quit(); });
  delegate.start(route.has_value());
  if (speed) {
    fixture.play(*speed);
  } else {
    fixture.advanceTo(at.value_or(fixture.timeline().endMs()));
  }
  if (route) delegate.openRoute(*route);
  return qapp.exec();
}
