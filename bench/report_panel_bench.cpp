// The network report panel from the moment a report with 168 hourly points
// arrives to the moment it is painted: the loader stores it, the panel
// fills its sections (the trend thinned to 42 bars, three network rows),
// the layout settles and the whole panel is drawn into an image at the
// popover's width and twice the pixel density. Offscreen; manual time
// covers exactly that span. The target is 100 ms.
#include <benchmark/benchmark.h>

#include "benchmark_args.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>

#include <cmath>
#include <functional>
#include <optional>

#include "gui/components/panel_scroll.h"
#include "gui/report/report_panel.h"
#include "gui/theme/font.h"

namespace {

using app::NetworkReport;
using app::gui::PanelScroll;
using app::gui::ReportPanel;

constexpr uint64_t kHourMs = 3'600'000;
constexpr uint64_t kNow = 1'700'000'000'000 - 1'700'000'000'000 % kHourMs;

NetworkReport week() {
  NetworkReport r;
  r.toTs = kNow;
  r.fromTs = kNow - 168 * kHourMs;
  r.uptimePct = 99.46f;
  r.incidentCount = 3;
  r.incidentMinutes = 54;
  r.avgLatencyMs = 24.8f;
  r.worstHourStartTs = kNow - 30 * kHourMs;
  r.worstHourLossPct = 4.2f;
  r.networks = {{"Home Fibre 5G", app::NetworkContextInfo::Kind::wifi, 540000, 26.3f, 0.2f, 3},
                {"enp3s0", app::NetworkContextInfo::Kind::ethernet, 120000, 11.9f, 0, 0},
                {"", app::NetworkContextInfo::Kind::other, 4000, 61.2f, 0, 0}};
  for (uint64_t i = 0; i < 168; ++i) {
    r.trend.push_back({kNow - (168 - i) * kHourMs, static_cast<float>(20 + (i * 7) % 30),
                       i % 40 == 0 ? 2.5f : 0.0f});
  }
  return r;
}

void BM_ReportPanelPaintedAfterAnswer(benchmark::State& state) {
  const NetworkReport report = week();
  for (auto _ : state) {
    std::function<void(std::optional<NetworkReport>)> answer;
    ReportPanel panel([&](uint32_t, QObject*, std::function<void(std::optional<NetworkReport>)> done) {
      answer = std::move(done);
    });
    PanelScroll::setPanelMaxHeight(&panel, 575);
    panel.setAttribute(Qt::WA_DontShowOnScreen);
    panel.resize(324, 620);
    panel.show();
    QApplication::processEvents();  // the loading text, laid out

    QElapsedTimer timer;
    timer.start();
    answer(report);
    // Layout requests and the panel's own measuring are posted events.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
    QImage image(QSize(324, panel.height()) * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::black);
    panel.render(&image);
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    benchmark::DoNotOptimize(image.constBits());
    state.SetIterationTime(seconds);
  }
}
BENCHMARK(BM_ReportPanelPaintedAfterAnswer)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  bench::initialize(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  app::gui::applyApplicationFont(app);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
