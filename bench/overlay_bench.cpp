// The overlay card: one full repaint of the expanded card with a server leg
// and full charts, and one status tick (new inputs, then the repaint).
// Target: a repaint ≤ 2 ms.
#include <benchmark/benchmark.h>

#include "benchmark_args.h"

#include <QApplication>
#include <QImage>
#include <deque>

#include "gui/overlay/overlay_view.h"
#include "gui_bench_app.h"

namespace {

// Values run from `base` to `base` + 84 in steps of 7, and each 8 s holds 6 s healthy, then 2 s
// degraded, so the chart has both states to draw. Timestamps go from 1,000 to 180,800 ms.
std::deque<app::Sample> buffer(double base) {
  std::deque<app::Sample> out;
  // 180 s at 5 per second.
  for (uint64_t i = 0; i < 900; ++i)
    out.push_back(app::Sample{1000 + i * 200, base + double(i % 13) * 7,
                              i % 40 < 30 ? app::ConnectionState::healthy : app::ConnectionState::degraded});
  return out;
}

app::Status status(double latency) {
  app::Status s;
  s.state = app::ConnectionState::degraded;
  s.metrics = app::Metrics{latency, 21.3, 1.4};
  s.verdict.text = "Latency is higher than usual on your Wi-Fi; your provider looks fine.";
  s.serverPresent = true;
  s.serverLabel = "Valorant EU";
  s.serverProbeState = app::EndpointProbeState::reachable;
  s.serverMetrics = app::Metrics{31.8, 2.1, 0.4};
  return s;
}

// Prepares everything a repaint needs, so that the benchmarks time none of it. The image is made
// last because it takes its size from the view.
struct Card {
  app::gui::OverlayView view;
  std::deque<app::Sample> samples = buffer(20), server = buffer(28);
  QImage image;
  Card() {
    view.setInputs(status(48), samples, server, app::OverlaySize::expanded);
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(view.fittingSize());
    view.show();
    QApplication::processEvents();
    image = QImage(view.size(), QImage::Format_ARGB32_Premultiplied);
  }
  // Without the fill, each repaint would blend over the one before. `DrawChildren` alone leaves
  // out the window background.
  void paint() {
    image.fill(Qt::transparent);
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  }
};

void BM_ExpandedRepaint(benchmark::State& state) {
  Card card;
  for (auto _ : state) {
    card.paint();
    benchmark::DoNotOptimize(card.image.constBits());
  }
}
BENCHMARK(BM_ExpandedRepaint)->Unit(benchmark::kMicrosecond);

void BM_StatusTickAndRepaint(benchmark::State& state) {
  Card card;
  double latency = 40;
  for (auto _ : state) {
    card.samples.pop_front();
    // One sample out and one in keeps the buffer at 900; the first new timestamp is 180,800 + 200
    // = 181,000. The server buffer stays as it is.
    card.samples.push_back(app::Sample{card.samples.back().ts + 200, latency, app::ConnectionState::degraded});
    card.view.setInputs(status(latency), card.samples, card.server, app::OverlaySize::expanded);
    card.paint();
    // Climbs from 40 to about 91, then starts again, so successive ticks bring different inputs.
    latency = latency > 90 ? 40 : latency + 1.7;
  }
}
BENCHMARK(BM_StatusTickAndRepaint)->Unit(benchmark::kMicrosecond);

}  // namespace

// The application object must exist before a benchmark builds its `Card`, since Qt widgets need
// one.
int main(int argc, char** argv) {
  bench::initialize(&argc, argv);
  auto app = makeBenchApp(argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
