#include "probe/probe_loop.h"

#include "engine/engine.h"
#include "runtime/co.h"
#include "runtime/runtime.h"

namespace probe {

uint64_t next_period_ms(uint64_t configured_ms, std::optional<netmon::NetworkState> state) {
  if (state && *state != netmon::NetworkState::Healthy) return std::min<uint64_t>(configured_ms, 100);
  return configured_ms;
}

namespace {

runtime::Awaitable<void> probe_loop(runtime::Runtime& rt,
                                    std::shared_ptr<std::atomic<uint64_t>> interval_ms,
                                    std::shared_ptr<engine::Engine> engine,
                                    LoopObserver observer) {
  using namespace std::chrono;
  std::shared_ptr<engine::Probe> probe = engine->probe();
  auto watch = engine->status_watch();
  uint64_t period = interval_ms->load(std::memory_order_relaxed);
  runtime::Interval timer(co_await asio::this_coro::executor, milliseconds(period));
  for (;;) {
    co_await timer.tick();
    auto taken = steady_clock::now();
    if (auto status = watch->latest(); status && status->monitoring_paused()) continue;

    engine::ProbeTick tick;
    tick.reach.controls_total = 2;  // a failed probe phase: no reply, nothing reachable
    if (probe) {
      auto phase = [probe] { return engine::probe_phase(*probe); };
      auto probed = co_await runtime::run_blocking(rt.monitoring(), phase);
      if (probed) tick = *probed;
    }
    // The engine's lock is held only inside these calls, and never across
    // a suspension.
    engine->ingest(tick);
    std::optional<netmon::NetworkState> state;
    if (auto snap = engine->snapshot()) state = snap->state;

    uint64_t next = next_period_ms(interval_ms->load(std::memory_order_relaxed), state);
    if (next != period) {
      period = next;
      timer.reset(milliseconds(period));
    }
    if (observer) observer(LoopTick{taken, tick, state, period});
  }
}

}  // namespace

void spawn_probe_loop(runtime::Runtime& rt, std::shared_ptr<std::atomic<uint64_t>> interval_ms,
                      std::shared_ptr<engine::Engine> engine, LoopObserver observer) {
  runtime::spawn_detached(rt.io(), [&rt, interval_ms = std::move(interval_ms),
                                    engine = std::move(engine), observer = std::move(observer)] {
    return probe_loop(rt, interval_ms, engine, observer);
  });
}

}  // namespace probe
