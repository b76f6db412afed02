// One engine tick with every window full: 900 raw ticks in the pipeline, 100
// of them inside its 10-second window (ticks 100 ms apart, the fastest the
// service probes), 100 results in the latency window, 100 in the tracked
// endpoint's, a network context, a subscriber on the event log and samples
// batched to the store writer as in service.
#include <benchmark/benchmark.h>

#include <memory>

#include "engine/engine.h"
#include "engine/test_fakes.h"

namespace {

// Forgets every write (FakeStore keeps each batch, which would grow for the
// whole run).
class NullStore final : public zr::engine::Store {
 public:
  zr::util::Status upsert_incident(const zr::incident::Incident&, const korvanelle::v1::NetworkContext*) override {
    return {};
  }
  zr::util::Status insert_samples(const std::vector<zr::engine::Sample>&) override { return {}; }
  zr::util::Status set_path_trace(const std::string&, const std::string&) override { return {}; }
  zr::util::Status clear_history() override { return {}; }
};

void BM_EngineTickFullWindows(benchmark::State& state) {
  auto clock = std::make_shared<zr::engine::testing::FakeClock>();
  auto tasks = std::make_shared<zr::engine::testing::FakeTasks>();
  zr::engine::EngineDeps deps;
  deps.store = std::make_shared<NullStore>();
  deps.clock = clock;
  deps.tasks = tasks;
  deps.log = [](std::string_view) {};
  zr::engine::Engine eng(std::move(deps));

  korvanelle::v1::NetworkContext net;
  net.set_kind(korvanelle::v1::INTERFACE_KIND_WIFI);
  net.set_name("Home");
  net.set_rssi_dbm(-58);
  eng.set_network_context(net);
  eng.set_server_target(zr::engine::ServerTarget{"Arena", 0, *zr::engine::IpAddress::parse("198.51.100.7")});
  auto sub = eng.event_log()->subscribe(0);

  const zr::engine::Reachability reach{true, true, true, 2, 2};
  uint32_t n = 0;
  auto one_tick = [&] {
    clock->advance(100);
    ++n;
    const uint32_t rtt_us = 18'000 + (n * 7919) % 6'000;
    if (n % 10 == 0) tasks->results->push({30.0f + static_cast<float>(n % 7), clock->epoch});
    eng.ingest(zr::model::EchoStatus::Reply, rtt_us, reach);
    while (sub->try_next().kind == zr::engine::Subscription::Next::Kind::Event) {
    }
  };
  for (int i = 0; i < 1000; ++i) one_tick();  // fill: 900 raw, 100 latency, 100 server results

  for (auto _ : state) one_tick();
}
BENCHMARK(BM_EngineTickFullWindows)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace
