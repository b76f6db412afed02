#include "probe/probe_loop.h"

#include <asio/dispatch.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include "engine/engine.h"
#include "probe/tick_order.h"
#include "runtime/co.h"
#include "runtime/pool.h"
#include "runtime/runtime.h"
#include "util/tick_path.h"

namespace zr::probe {

uint64_t next_period_ms(uint64_t configured_ms, std::optional<netmon::NetworkState> state) {
  if (state && *state != netmon::NetworkState::Healthy) return std::min<uint64_t>(configured_ms, 100);
  return configured_ms;
}

namespace {

using SteadyClock = std::chrono::steady_clock;

// Everything runs on the runtime's io thread: the timer, the start of each
// tick and the hand-over of finished ticks to the engine. It is one thread
// (runtime.h), so no strand is needed to keep these apart, from each other
// or from the probe's own work there.
class Loop : public std::enable_shared_from_this<Loop> {
 public:
  Loop(runtime::Runtime& rt, std::shared_ptr<const engine::RuntimeSettings> settings,
       std::shared_ptr<engine::Engine> engine, LoopObserver observer)
      : rt_(rt),
        io_(rt.io().get_executor()),
        timer_(io_),
        settings_(std::move(settings)),
        engine_(std::move(engine)),
        probe_(engine_->probe()),
        observer_(std::move(observer)) {}

  void start() {
    asio::post(io_, [self = shared_from_this()] {
      self->period_ms_ = self->settings_->probe_interval_ms();
      self->due_ = SteadyClock::now();  // the first tick at once
      self->arm();
    });
  }

 private:
  void arm() {
    timer_.expires_at(due_);
    timer_.async_wait(
        [self = shared_from_this(), generation = generation_](const asio::error_code& ec) {
          if (ec || generation != self->generation_) return;
          self->on_timer();
        });
  }

  ZR_TICK_PATH void on_timer() {
    const auto taken = SteadyClock::now();
    due_ = runtime::Interval::next_due(due_, taken, std::chrono::milliseconds(period_ms_));
    // Armed first: the tick may finish before start_tick returns, and a
    // change of period it brings re-arms the timer after this.
    arm();
    if (!engine_->paused()) start_tick(taken);
  }

  ZR_TICK_PATH void start_tick(SteadyClock::time_point taken) {
    const uint64_t number = order_.start();
    started_[number % kStartedSlots] = taken;
    // The loop ends with the runtime: a probe that still holds a tick's
    // callback must not keep it alive. The tick is taken in where the probe
    // finishes it (when that is on the io thread) rather than costing the
    // io_context another round per tick.
    std::weak_ptr<Loop> weak = weak_from_this();
    auto done = [weak, number, io = io_](const engine::ProbeTick& t) {
      asio::dispatch(io, [weak, number, t] {
        if (auto self = weak.lock()) self->finished(number, t);
      });
    };
    if (!probe_) {
      engine::ProbeTick failed;  // a failed probe phase: no reply, nothing reachable
      failed.reach.controls_total = 2;
      done(failed);
      return;
    }
    if (probe_->start_tick(done)) return;
    asio::post(rt_.monitoring(), [probe = probe_, done] {
      engine::ProbeTick t;
      t.reach.controls_total = 2;
      try {
        t = engine::probe_phase(*probe);
      } catch (...) {
      }
      done(t);
    });
  }

  // On the io thread: a tick finished; every tick now at the front of the
  // order goes to the engine, oldest first.
  ZR_TICK_PATH void finished(uint64_t number, const engine::ProbeTick& tick) {
    order_.finish(number, tick);
    bool took = false;
    uint64_t n = first_waiting_;
    while (auto t = order_.next_ready()) {
      // The engine's lock is held only inside these calls.
      engine_->ingest(*t);
      std::optional<netmon::NetworkState> state;
      if (auto snap = engine_->snapshot()) state = snap->state;
      state_ = state;
      took = true;
      const uint64_t next = next_period_ms(settings_->probe_interval_ms(), state_);
      if (next != period_ms_) {
        period_ms_ = next;
        due_ = SteadyClock::now() + std::chrono::milliseconds(period_ms_);
        ++generation_;
        timer_.cancel();
        arm();
      }
      if (observer_) observer_(LoopTick{started_[n % kStartedSlots], *t, state, period_ms_});
      ++n;
    }
    if (took) first_waiting_ = n;
  }

  // Start times of the ticks still waiting, by number: never more than the
  // wait over the shortest period.
  static constexpr uint64_t kStartedSlots = 256;

  runtime::Runtime& rt_;
  asio::io_context::executor_type io_;
  asio::steady_timer timer_;
  std::shared_ptr<const engine::RuntimeSettings> settings_;
  std::shared_ptr<engine::Engine> engine_;
  std::shared_ptr<engine::Probe> probe_;
  LoopObserver observer_;
  TickOrder order_;
  std::array<SteadyClock::time_point, kStartedSlots> started_{};
  uint64_t first_waiting_ = 1;
  uint64_t period_ms_ = 200;
  SteadyClock::time_point due_;
  uint64_t generation_ = 0;
  std::optional<netmon::NetworkState> state_;
};

}  // namespace

void spawn_probe_loop(runtime::Runtime& rt, std::shared_ptr<const engine::RuntimeSettings> settings,
                      std::shared_ptr<engine::Engine> engine, LoopObserver observer) {
  std::make_shared<Loop>(rt, std::move(settings), std::move(engine), std::move(observer))->start();
}

}  // namespace zr::probe
