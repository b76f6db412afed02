// Status event arrival → tray icon updated, as the application sees it: a
// thread stands in for the event connection and hands decoded statuses to
// the main thread the way the socket client does (a queued call), each one
// showing a new figure; the latency runs from that hand-over to the end of
// setIcon, and to the moment the event loop has also run what setIcon
// queued (the tray's repaint). Prints percentiles; no pass or fail.
//
// Usage: korvanelle_tray_latency [COUNT] [RATE_HZ]   (default 1000 at 20 Hz)
// Run it under tests/gui/gui-session for a real XEmbed tray.
#include <QApplication>
#include <QTimer>
#include "bench_args.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "gui/shell/tray_controller.h"
#include "gui_bench_app.h"
#include "latency_report.h"
#include "qt/link/main_thread.h"
#include "qt/testing/engine_rig.h"

using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
  bench::numbersOnly(
      argc, argv, 2,
      "usage: korvanelle_tray_latency [COUNT [RATE]]\n"
      "COUNT statuses (1000) at RATE a second (20) to the tray item: hand-over to icon\n"
      "set and to repaint.\n"
      "  -h, --help  show this text\n");
  auto app = makeBenchApp(argc, argv);
  QApplication& qapp = *app;
  const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
  const double rate = argc > 2 ? std::atof(argv[2]) : 20;

  app::qt::testing::EngineRig rig;
  rig.connect();
  app::gui::TrayController tray(rig.model->live(), rig.model->prefs());
  tray.show();

  std::vector<double> toSetIcon, toRepaint;
  Clock::time_point handedOver;
  QObject::connect(&tray, &app::gui::TrayController::faceShown, [&] {
    const auto shown = Clock::now();
    toSetIcon.push_back(std::chrono::duration<double, std::micro>(shown - handedOver).count());
    const auto from = handedOver;
    // Queued behind the repaint that setIcon asked for.
    QTimer::singleShot(0, [&toRepaint, from] {
      toRepaint.push_back(std::chrono::duration<double, std::micro>(Clock::now() - from).count());
    });
  });

  QObject receiver;
  std::atomic<bool> done{false};
  // Let the tray embed the icon first.
  QTimer::singleShot(1000, [&] {
    std::thread([&] {
      const auto period = std::chrono::duration<double>(1.0 / rate);
      auto next = Clock::now();
      for (int i = 0; i < count; ++i) {
        next += std::chrono::duration_cast<Clock::duration>(period);
        std::this_thread::sleep_until(next);
        app::Status s = app::Status::initial();
        s.metrics.latencyMs = 10 + i % 90;  // a new figure every time
        s.uptimeMs = 1000 + i;
        const auto at = Clock::now();
        app::qt::postTo(&receiver, [&rig, &handedOver, s, at] {
          handedOver = at;
          rig.client->onStatus(s, false);
        });
      }
      app::qt::postTo(&receiver, [&] { QTimer::singleShot(100, &qapp, &QCoreApplication::quit); });
      done = true;
    }).detach();
  });
  qapp.exec();

  std::printf("platform %s, %d statuses at %.0f Hz, %d icon sets\n",
              qPrintable(QGuiApplication::platformName()), count, rate, tray.iconSets());
  reportLatency("hand-over → setIcon done", toSetIcon);
  reportLatency("hand-over → repaint run", toRepaint);
  return 0;
}
