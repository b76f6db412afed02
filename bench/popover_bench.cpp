// The popover's costs with live data: the live model receives a status and
// a measurement tick every 200 ms (each with new figures, so every one is
// drawn) while the popover, with its real content (the Now panel), is
// opened and closed as a tray click would do it.
//
//   open      toggle() (what a tray click calls) → the popover painted: the
//             window shown and its content's last section painted, then
//             the event loop idle again. COUNT openings.
//   memory    the resident set before and after CYCLES more openings and
//             closings, after a warm-up of 50.
//   cpu       the process's CPU time as a share of one core while the
//             popover stays open for SECONDS at 5 statuses a second.
//
// Prints figures; no pass or fail.
// Usage: korvanelle_popover_bench [COUNT] [CYCLES] [SECONDS]
//   (default 200 1000 60). Run it under tests/gui/gui-session for a real
//   X server and window manager; without a display it uses offscreen.
#include <sys/resource.h>

#include <QApplication>

#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include "bench_args.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "gui/popover/footer_actions.h"
#include "gui/popover/now_panel.h"
#include "gui/popover/root_popover.h"
#include "gui/shell/popover_host.h"
#include "gui_bench_app.h"
#include "latency_report.h"
#include "qt/testing/engine_rig.h"

using Clock = std::chrono::steady_clock;

namespace {

long rssKiB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == "VmRSS:") {
      status >> value;
      return value;
    }
    status.ignore(1 << 12, '\n');
  }
  return 0;
}

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop, sleeping while nothing happens, until `done` holds
// or `ms` pass.
bool spin(const std::function<bool()>& done, int ms = 5000) {
  QTimer deadline;  // wakes the loop at the end at the latest
  deadline.setSingleShot(true);
  deadline.start(ms);
  while (!done()) {
    if (!deadline.isActive()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// Runs the event loop for `ms`.
void run(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

void idle() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

// Counts paint events of one widget.
class PaintCounter : public QObject {
 public:
  int paints = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

}  // namespace

int main(int argc, char** argv) {
  bench::numbersOnly(
      argc, argv, 3,
      "usage: korvanelle_popover_bench [OPENINGS [CYCLES [SECONDS]]]\n"
      "The popover with live data: toggle to painted over OPENINGS openings (200), memory\n"
      "over CYCLES more (1000), CPU while open for SECONDS (60).\n"
      "  -h, --help  show this text\n");
  auto app = makeBenchApp(argc, argv);
  const int count = argc > 1 ? std::atoi(argv[1]) : 200;
  const int cycles = argc > 2 ? std::atoi(argv[2]) : 1000;
  const int seconds = argc > 3 ? std::atoi(argv[3]) : 60;

  app::qt::testing::EngineRig rig(std::map<std::string, std::string>{{"onboardingComplete", "true"}});
  rig.connect();
  rig.model->network().setNetworkContext({app::NetworkContextInfo::Kind::wifi, "Home Fibre 5G", false, -58});

  // The service's pace: a tick and a status with new figures every 200 ms.
  int tick = 0;
  QTimer feed;
  feed.setInterval(200);
  auto next = [&] {
    ++tick;
    app::Status s = app::Status::initial();
    s.metrics = app::Metrics{18.0 + tick % 23, 1.0 + tick % 7, (tick % 50 == 0) ? 2.0 : 0.0};
    s.verdict = app::Verdict{"All checks pass. Your connection looks stable.",
                             app::Verdict::CulpritTag::inconclusive};
    s.uptimeMs = 3'600'000 + static_cast<uint64_t>(tick) * 200;
    s.internetControlsUp = 2;
    s.internetControlsTotal = 2;
    rig.client->onStatus(s, false);
    rig.client->onMeasurement(*s.metrics.latencyMs);
  };
  QObject::connect(&feed, &QTimer::timeout, next);
  for (int i = 0; i < 300; ++i) next();  // a minute of history in the chart
  feed.start();

  app::gui::PopoverHost host([] { return false; });
  auto* root = new app::gui::popover::RootPopover(*rig.model, app::gui::AppServices{}, {},
                                                  app::gui::popover::RootPopover::Mode::popover);
  host.setContent(root);
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const QRect icon(screen.right() - 30, screen.top(), 24, 24);

  PaintCounter counter;
  // The footer is the Now panel's last section: painted last.
  root->nowPanel()->footer()->installEventFilter(&counter);

  auto openOnce = [&]() -> double {
    const int before = counter.paints;
    const auto t0 = Clock::now();
    host.toggle(icon);
    spin([&] { return counter.paints > before; });
    idle();
    return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
  };
  auto closeOnce = [&] {
    host.toggle(icon);
    idle();
  };

  // ---- open ----
  std::vector<double> openUs;
  for (int i = 0; i < count; ++i) {
    openUs.push_back(openOnce());
    // Open for a moment, as a glance would be, with live ticks landing.
    run(40);
    closeOnce();
    run(10);
  }

  // ---- memory ----
  for (int i = 0; i < 50; ++i) {
    openOnce();
    closeOnce();
  }
  run(500);
  const long rssBefore = rssKiB();
  for (int i = 0; i < cycles; ++i) {
    openOnce();
    closeOnce();
  }
  run(500);
  const long rssAfter = rssKiB();

  // ---- cpu while open ----
  openOnce();
  run(1000);
  const int ticksBefore = tick;
  const double cpu0 = cpuSeconds();
  const auto wall0 = Clock::now();
  run(seconds * 1000);
  const double cpu = cpuSeconds() - cpu0;
  const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
  const int ticks = tick - ticksBefore;
  closeOnce();

  std::printf("platform %s, popover %dx%d\n", qPrintable(QGuiApplication::platformName()),
              host.width(), host.height());
  reportLatency("toggle → popover painted", openUs);
  std::printf("memory: RSS %.2f MiB before, %.2f MiB after %d more openings and closings "
              "(%+ld KiB)\n",
              rssBefore / 1024.0, rssAfter / 1024.0, cycles, rssAfter - rssBefore);
  std::printf("cpu while open: %.3f %% of one core over %.0f s, %d statuses (%.1f a second)\n",
              100 * cpu / wall, wall, ticks, ticks / wall);
  return 0;
}
