// The saved documents: the incident evidence report and the session page
// built from a large detail, and the share card rendered and encoded.
// Targets: report ≤ 10 ms, page ≤ 10 ms, card ≤ 150 ms.
#include <benchmark/benchmark.h>

#include "benchmark_args.h"

#include <QGuiApplication>
#include <cstdlib>

#include "core/export/evidence_export.h"
#include "core/export/session_export.h"
#include "gui/session/share_card.h"
#include "qt/format/qt_time_text.h"

namespace {

// A fixed start in milliseconds, so each run builds documents from the same times.
constexpr uint64_t kStart = 1'709'845'495'123;

const app::qt::QtTimeText& timeText() {
  // Built on first use and then shared. The locale is fixed, but the time zone is the machine's,
  // so the printed times can differ between machines.
  static const app::qt::QtTimeText tt(QLocale(QStringLiteral("en_US")), QTimeZone::systemTimeZone());
  return tt;
}

// A long incident: ten minutes of samples at 5 per second around it.
app::IncidentDetail bigIncident() {
  app::IncidentDetail d;
  auto& i = d.incident;
  i.startTs = kStart;
  i.endTs = kStart + 600'000;
  i.peak.lossPct = 100;
  i.peak.latencyMs = 812.5;
  i.verdict.text = "Your router answered, but the internet did not.";
  // The name holds &, < and >, which have to be escaped in HTML, so the report does that work too.
  i.network = app::NetworkContextInfo{app::NetworkContextInfo::Kind::wifi, "Home & <Office>", true, -61, -90, 36, 400};
  for (int k = 0; k < 8; ++k) i.evidence.push_back({"Check number " + std::to_string(k), k % 2 == 0});
  for (int t = 1; t <= 16; ++t) {
    // Hops 5, 10 and 15 have neither address nor latency, like routers that do not answer; only
    // hop 16 carries the final flag.
    i.path.push_back({t, t % 5 ? std::optional<std::string>("10.0." + std::to_string(t) + ".1") : std::nullopt,
                      t % 5 ? std::optional<double>(t * 3.7) : std::nullopt, t == 16});
  }
  for (int k = 0; k < 300; ++k) d.before.push_back({kStart - 60'000 + k * 200ULL, 20, 1, 0});
  // 3,000 samples 200 ms apart fill the ten minutes exactly. With a minute before and a minute
  // after, the report gets 3,600.
  for (int k = 0; k < 3000; ++k) d.during.push_back({kStart + k * 200ULL, 0, 0, double(k % 100)});
  for (int k = 0; k < 300; ++k) d.after.push_back({kStart + 600'000 + k * 200ULL, 21, 1, 0});
  return d;
}

// A three-hour session with many marks and issues.
app::SessionDetail bigSession() {
  app::SessionDetail d;
  auto& s = d.summary;
  s.appLabel = "Team/Voice & <Co> \"x\"";
  s.startTs = kStart;
  s.endTs = kStart + 3 * 3'600'000;
  s.enoughData = true;
  s.score = 74;
  s.stablePct = 96.4;
  s.p95LatencyMs = 58.9;
  s.avgLossPct = 1.25;
  s.headline = "Several outages broke the call.";
  s.recommendation = "Save the incident reports for your provider.";
  // 2,000 points 5.4 s apart make 10,800 s, the whole three hours. The last marker (9,800 s) and
  // the last incident (8,700 s) also fall inside the session.
  for (int k = 0; k < 2000; ++k) d.timeline.push_back({kStart + k * 5'400ULL, 30, 2, 0});
  for (int k = 0; k < 50; ++k) d.markers.push_back({"m" + std::to_string(k), kStart + k * 200'000ULL, "Felt lag"});
  for (int k = 0; k < 30; ++k) {
    app::Incident i;
    i.startTs = kStart + k * 300'000ULL;
    i.verdict.text = "Your router answered, but the internet did not.";
    d.incidents.push_back(i);
  }
  return d;
}

void BM_EvidenceReport(benchmark::State& state) {
  const auto d = bigIncident();
  for (auto _ : state) benchmark::DoNotOptimize(app::exports::EvidenceExport::html(d, kStart, timeText()));
}
BENCHMARK(BM_EvidenceReport)->Unit(benchmark::kMillisecond);

void BM_SessionPage(benchmark::State& state) {
  const auto d = bigSession();
  for (auto _ : state) benchmark::DoNotOptimize(app::exports::SessionEvidenceExport::render(d, timeText()));
}
BENCHMARK(BM_SessionPage)->Unit(benchmark::kMillisecond);

// Only the summary reaches the card, so the length of the timeline has no effect here. Drawing and
// PNG encoding are timed as one figure.
void BM_ShareCardRenderAndPng(benchmark::State& state) {
  const auto d = bigSession();
  for (auto _ : state) benchmark::DoNotOptimize(app::gui::encodePng(app::gui::renderShareCard(d.summary)));
}
BENCHMARK(BM_ShareCardRenderAndPng)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  bench::initialize(&argc, argv);
  // Qt picks its platform when the application object is constructed, so this must come first. A
  // value already set is kept.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Drawing text for the card needs a live application object, so it is created before the
  // benchmarks run and outlives them.
  QGuiApplication app(argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
