// The tray item's costs: drawing one icon at the sizes trays ask for, and
// one status through the live model to the tray (the face rule, the redraw
// and setIcon). Offscreen unless QT_QPA_PLATFORM says otherwise; under a
// real tray (tests/gui/gui-session) setIcon includes its X round trip.
#include <benchmark/benchmark.h>

#include "benchmark_args.h"

#include <QApplication>

#include "gui/shell/tray_controller.h"
#include "gui/shell/tray_icon.h"
#include "gui_bench_app.h"
#include "qt/testing/engine_rig.h"

namespace {

using app::ConnectionState;
using app::present::shell::TrayFace;

void BM_RenderTrayIcon(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  const TrayFace face{ConnectionState::healthy, "23", "23ms"};
  for (auto _ : state) benchmark::DoNotOptimize(app::gui::renderTrayIcon(face, size));
}
BENCHMARK(BM_RenderTrayIcon)->Arg(16)->Arg(22)->Arg(24)->Arg(32)->Arg(48);

void BM_RenderTrayIconThreeDigits(benchmark::State& state) {
  const TrayFace face{ConnectionState::incident, "100", "100%"};
  for (auto _ : state) benchmark::DoNotOptimize(app::gui::renderTrayIcon(face, 22));
}
BENCHMARK(BM_RenderTrayIconThreeDigits);

void BM_RenderTrayDotAlone(benchmark::State& state) {
  const TrayFace face{ConnectionState::degraded, std::nullopt, "Korvanelle"};
  for (auto _ : state) benchmark::DoNotOptimize(app::gui::renderTrayIcon(face, 22));
}
BENCHMARK(BM_RenderTrayDotAlone);

// Every status shows a new figure, so every one redraws and sets the icon.
void BM_StatusToTrayNewFace(benchmark::State& state) {
  app::qt::testing::EngineRig rig;
  rig.connect();
  app::gui::TrayController tray(rig.model->live(), rig.model->prefs());
  tray.show();
  app::Status s = app::Status::initial();
  double ms = 10;
  for (auto _ : state) {
    s.metrics.latencyMs = ms;
    ms = ms >= 99 ? 10 : ms + 1;
    rig.client->onStatus(s, false);
  }
  state.counters["icon_sets"] = tray.iconSets();
}
BENCHMARK(BM_StatusToTrayNewFace);

// A status that changes nothing the tray shows: no redraw.
void BM_StatusToTraySameFace(benchmark::State& state) {
  app::qt::testing::EngineRig rig;
  rig.connect();
  app::gui::TrayController tray(rig.model->live(), rig.model->prefs());
  app::Status s = app::Status::initial();
  s.metrics.latencyMs = 23.2;
  int i = 0;
  for (auto _ : state) {
    s.metrics.jitterMs = (++i % 2) ? 1.0 : 2.0;  // a new status, the same face
    rig.client->onStatus(s, false);
  }
  state.counters["icon_sets"] = tray.iconSets();
}
BENCHMARK(BM_StatusToTraySameFace);

}  // namespace

int main(int argc, char** argv) {
  bench::initialize(&argc, argv);
  auto app = makeBenchApp(argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
