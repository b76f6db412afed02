// One engine tick in two steady states.
//
// FullWindows: every window full, ticks 100 ms apart (the fastest the
// service probes): 900 raw ticks in the pipeline, 100 of them inside its
// 10-second window, 100 results in the latency window, 100 in the tracked
// endpoint's, a network context, a subscriber on the event log and samples
// batched to the store writer as in service.
//
// Idle: what the service does most of its life: a healthy network at the
// default 200 ms cadence, a network context, no tracked endpoint and nobody
// subscribed (the events still go to the log for a later backlog request).
#include <benchmark/benchmark.h>

#include <memory>

#include "engine/engine.h"
#include "engine/testing/test_fakes.h"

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

struct Rig {
  std::shared_ptr<zr::engine::testing::FakeClock> clock = std::make_shared<zr::engine::testing::FakeClock>();
  std::shared_ptr<zr::engine::testing::FakeTasks> tasks = std::make_shared<zr::engine::testing::FakeTasks>();
  std::unique_ptr<zr::engine::Engine> eng;

  Rig() {
    zr::engine::EngineDeps deps;
    deps.store = std::make_shared<NullStore>();
    deps.clock = clock;
    deps.tasks = tasks;
    deps.log = [](std::string_view) {};
    eng = std::make_unique<zr::engine::Engine>(std::move(deps));
    korvanelle::v1::NetworkContext net;
    net.set_kind(korvanelle::v1::INTERFACE_KIND_WIFI);
    net.set_name("Home");
    net.set_rssi_dbm(-58);
    eng->set_network_context(net);
  }
};

const zr::engine::Reachability kHealthy{true, true, true, 2, 2};

void BM_EngineTickFullWindows(benchmark::State& state) {
  Rig rig;
  rig.eng->set_server_target(zr::engine::ServerTarget{"Arena", 0, *zr::engine::IpAddress::parse("198.51.100.7")});
  auto sub = rig.eng->event_log()->subscribe(0);
  uint32_t n = 0;
  auto one_tick = [&] {
    rig.clock->advance(100);
    ++n;
    const uint32_t rtt_us = 18'000 + (n * 7919) % 6'000;
    if (n % 10 == 0) rig.tasks->results->push({30.0f + static_cast<float>(n % 7), rig.clock->epoch});
    rig.eng->ingest(zr::model::EchoStatus::Reply, rtt_us, kHealthy);
    while (sub->try_next().kind == zr::engine::Subscription::Next::Kind::Event) {
    }
  };
  for (int i = 0; i < 1000; ++i) one_tick();  // fill: 900 raw, 100 latency, 100 server results

  for (auto _ : state) one_tick();
}
BENCHMARK(BM_EngineTickFullWindows)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_EngineTickIdle(benchmark::State& state) {
  Rig rig;
  uint32_t n = 0;
  auto one_tick = [&] {
    rig.clock->advance(200);
    ++n;
    rig.eng->ingest(zr::model::EchoStatus::Reply, 18'000 + (n * 7919) % 600, kHealthy);
  };
  for (int i = 0; i < 1000; ++i) one_tick();  // fill: 900 raw, 100 latency, a full event ring

  for (auto _ : state) one_tick();
}
BENCHMARK(BM_EngineTickIdle)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace
