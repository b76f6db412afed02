#include "probe/probe_loop.h"

#include "engine/engine.h"
#include "runtime/co.h"

#include <asio/dispatch.hpp>
#include "runtime/runtime.h"

namespace zr::probe {

uint64_t next_period_ms(uint64_t configured_ms, std::optional<netmon::NetworkState> state) {
  if (state && *state != netmon::NetworkState::Healthy) return std::min<uint64_t>(configured_ms, 100);
  return configured_ms;
}

namespace {

// The phase of a probe that runs it without blocking (start_phase), or
// nullopt when the probe does not: then it must run where it may block.
runtime::Awaitable<std::optional<engine::ProbeTick>> started_phase(std::shared_ptr<engine::Probe> probe) {
  auto initiate = [probe](auto handler) {
    auto ex = asio::get_associated_executor(handler);
    auto h = std::make_shared<decltype(handler)>(std::move(handler));
    const bool started = probe->start_phase([h, ex](const engine::ProbeTick& t) {
      asio::dispatch(ex, [h, t]() mutable { std::move (*h)(std::optional<engine::ProbeTick>(t)); });
    });
    if (!started) asio::post(ex, [h]() mutable { std::move (*h)(std::optional<engine::ProbeTick>()); });
  };
  return asio::async_initiate<decltype(asio::use_awaitable), void(std::optional<engine::ProbeTick>)>(
      std::move(initiate), asio::use_awaitable);
}

runtime::Awaitable<void> probe_loop(runtime::Runtime& rt,
                                    std::shared_ptr<const engine::RuntimeSettings> settings,
                                    std::shared_ptr<engine::Engine> engine,
                                    LoopObserver observer) {
  using namespace std::chrono;
  std::shared_ptr<engine::Probe> probe = engine->probe();
  auto watch = engine->status_watch();
  uint64_t period = settings->probe_interval_ms();
  runtime::Interval timer(co_await asio::this_coro::executor, milliseconds(period));
  for (;;) {
    co_await timer.tick();
    auto taken = steady_clock::now();
    if (auto status = watch->latest(); status && status->monitoring_paused()) continue;

    engine::ProbeTick tick;
    tick.reach.controls_total = 2;  // a failed probe phase: no reply, nothing reachable
    if (probe) {
      if (auto started = co_await started_phase(probe)) {
        tick = *started;
      } else {
        auto phase = [probe] { return engine::probe_phase(*probe); };
        auto probed = co_await runtime::run_blocking(rt.monitoring(), phase);
        if (probed) tick = *probed;
      }
    }
    // The engine's lock is held only inside these calls, and never across
    // a suspension.
    engine->ingest(tick);
    std::optional<netmon::NetworkState> state;
    if (auto snap = engine->snapshot()) state = snap->state;

    uint64_t next = next_period_ms(settings->probe_interval_ms(), state);
    if (next != period) {
      period = next;
      timer.reset(milliseconds(period));
    }
    if (observer) observer(LoopTick{taken, tick, state, period});
  }
}

}  // namespace

void spawn_probe_loop(runtime::Runtime& rt, std::shared_ptr<const engine::RuntimeSettings> settings,
                      std::shared_ptr<engine::Engine> engine, LoopObserver observer) {
  runtime::spawn_detached(rt.io(), [&rt, settings = std::move(settings),
                                    engine = std::move(engine), observer = std::move(observer)] {
    return probe_loop(rt, settings, engine, observer);
  });
}

}  // namespace zr::probe
