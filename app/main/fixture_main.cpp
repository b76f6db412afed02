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
#include <vector>

#include "core/launch/command_line.h"
#include "core/present/popover/route.h"
#include "main/shellapp/app_delegate.h"
#include "main/shellapp/application.h"
#include "main/shellapp/quit_signals.h"
#include "qt/fixture/fixture_model.h"
#include "qt/link/daemon_process.h"

using namespace app;

int main(int argc, char** argv) {
  const auto args = launch::parseFixtureArgs(std::vector<std::string>(argv + 1, argv + argc));
  if (args.verdict == launch::Verdict::kHelp) {
    std::fputs(launch::kFixtureUsage, stdout);
    return 0;
  }
  if (args.verdict == launch::Verdict::kRefuse) {
    std::fprintf(stderr, "korvanelle-fixture: %s\n", args.why.c_str());
    std::fputs(launch::kFixtureUsage, stderr);
    return 2;
  }
  std::optional<present::popover::Route> route;
  if (args.route) {
    route = present::popover::parseRoute(*args.route);
    if (!route) {
      std::fprintf(stderr, "korvanelle-fixture: unknown route %s\n", args.route->c_str());
      return 2;
    }
  }
  auto timeline = fixture::loadTimeline(args.fixture);
  if (!timeline) {
    std::fprintf(stderr, "korvanelle-fixture: %s\n", timeline.error().c_str());
    return 2;
  }
  const std::optional<uint64_t> at = args.at;
  const std::optional<double> speed = args.speed;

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
