#include "probe/probe_loop.h"

#include <gtest/gtest.h>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include "runtime/pool.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "engine/testing/test_fakes.h"
#include "runtime/runtime.h"
#include "wait_until.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// A probe whose answers the test switches while the loop runs.
class SwitchProbe final : public zr::engine::Probe {
 public:
  std::atomic<bool> answering{true};
  std::atomic<int> echoes{0};
  std::atomic<int> phase_ms{0};  // extra time each latency echo takes

  zr::engine::EchoResult latency_echo() override {
    ++echoes;
    if (int ms = phase_ms.load()) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return answering ? zr::engine::EchoResult{zr::model::EchoStatus::Reply, 5000}
                     : zr::engine::EchoResult{zr::model::EchoStatus::NoReply, 0};
  }
  bool dns_ok() override { return true; }
  zr::engine::ControlsResult reachability(const zr::engine::EchoResult&) override {
    return {static_cast<uint8_t>(answering ? 2 : 0), 2};
  }
  bool gateway_reachable() override { return true; }

  // True: every tick finishes inside start_tick, as the service's probe's
  // do when a near target answers while the echoes are still going out.
  bool finish_in_start = false;
  bool start_tick(std::function<void(const zr::engine::ProbeTick&)> done) override {
    if (!finish_in_start) return false;
    done(zr::engine::probe_phase(*this));
    return true;
  }
};

struct Rig {
  zr::runtime::Runtime rt;
  std::shared_ptr<SwitchProbe> probe = std::make_shared<SwitchProbe>();
  std::shared_ptr<zr::engine::testing::FakeStore> store = std::make_shared<zr::engine::testing::FakeStore>();
  std::shared_ptr<zr::engine::RuntimeSettings> settings = std::make_shared<zr::engine::RuntimeSettings>(200, 0);
  std::shared_ptr<zr::engine::Engine> engine;
  std::mutex mu;
  std::vector<zr::probe::LoopTick> ticks;
  // Runs on the loop's own thread at the end of every unpaused tick.
  std::function<void()> on_tick;

  explicit Rig(bool finish_in_start = false) {
    probe->finish_in_start = finish_in_start;
    zr::engine::EngineDeps deps;
    deps.probe = probe;
    deps.store = store;
    deps.log = [](std::string_view) {};
    engine = std::make_shared<zr::engine::Engine>(std::move(deps));
    zr::probe::spawn_probe_loop(rt, settings, engine, [this](const zr::probe::LoopTick& t) {
      std::function<void()> hook;
      {
        std::lock_guard lock(mu);
        ticks.push_back(t);
        hook = on_tick;
      }
      if (hook) hook();
    });
  }
  ~Rig() {
    rt.stop();
    rt.join();
  }
  std::vector<zr::probe::LoopTick> taken() {
    std::lock_guard lock(mu);
    return ticks;
  }
  // Waits until `n` ticks have been taken (or a generous deadline passed, so a
  // loaded machine slows the test down instead of failing it); the ticks.
  std::vector<zr::probe::LoopTick> wait_for(size_t n) {
    testwait::until([&] { return taken().size() >= n; });
    return taken();
  }
  void set_on_tick(std::function<void()> hook) {
    std::lock_guard lock(mu);
    on_tick = std::move(hook);
  }
  // Gaps between consecutive ticks from index `from` on.
  std::vector<Clock::duration> gaps(size_t from) {
    auto t = taken();
    std::vector<Clock::duration> g;
    for (size_t i = from + 1; i < t.size(); ++i) g.push_back(t[i].started - t[i - 1].started);
    return g;
  }
};

}  // namespace

TEST(PeriodRule, ConfiguredIntervalUnlessUnhealthy) {
  using S = zr::netmon::NetworkState;
  struct {
    uint64_t configured;
    std::optional<S> state;
    uint64_t expected;
  } cases[] = {
      {200, std::nullopt, 200}, {200, S::Healthy, 200},   {500, S::Unstable, 100},
      {1000, S::Down, 100},     {500, S::Recovering, 100}, {100, S::Unstable, 100},
  };
  for (const auto& c : cases) EXPECT_EQ(zr::probe::next_period_ms(c.configured, c.state), c.expected);
}

namespace {

void ticks_at_the_interval_and_faster_while_unhealthy(Rig& rig) {
  ASSERT_GE(rig.wait_for(6).size(), 6u);
  auto healthy = rig.gaps(0);
  for (auto g : healthy) EXPECT_GE(g, 195ms);  // never a burst
  // The configured 200 ms, not some other period; the median, so one late
  // wake-up on a busy machine does not count.
  std::sort(healthy.begin(), healthy.end());
  EXPECT_LT(healthy[healthy.size() / 2], 280ms);

  rig.probe->answering = false;  // a few failures make the state unstable
  size_t fast_from = 0;
  testwait::until([&] {
    auto t = rig.taken();
    if (!t.back().state || *t.back().state == zr::netmon::NetworkState::Healthy) return false;
    fast_from = t.size() - 1;
    return true;
  });
  ASSERT_GT(fast_from, 0u) << "the state never left healthy";
  auto t = rig.wait_for(fast_from + 6);
  ASSERT_TRUE(t.back().state.has_value());
  EXPECT_NE(*t.back().state, zr::netmon::NetworkState::Healthy);
  EXPECT_EQ(t.back().next_period_ms, 100u);
  // From the second tick after the change on: the first one still waited out
  // the period chosen before it.
  auto g = rig.gaps(fast_from + 1);
  ASSERT_FALSE(g.empty());
  for (auto gap : g) EXPECT_GE(gap, 95ms);
  std::sort(g.begin(), g.end());
  EXPECT_LT(g[g.size() / 2], 180ms);
}

}  // namespace

// Both ways a tick ends: later, from another thread (a probe phase on the
// monitoring pool), and before start_tick has returned.
TEST(ProbeLoop, TicksAtTheIntervalAndFasterWhileUnhealthy) {
  for (bool finish_in_start : {false, true}) {
    SCOPED_TRACE(finish_in_start ? "finished inside start_tick" : "finished later");
    Rig rig(finish_in_start);
    ticks_at_the_interval_and_faster_while_unhealthy(rig);
  }
}

TEST(ProbeLoop, PausedTicksProbeNothingAndIntervalChangesApply) {
  Rig rig;
  // Paused at the end of a tick, on the loop's own thread: no tick can be
  // half way through its probes, and every later one finds the pause.
  std::atomic<bool> pause_next{true};
  rig.set_on_tick([&] {
    if (pause_next.exchange(false)) rig.engine->pause();
  });
  ASSERT_TRUE(testwait::until([&] { return !pause_next; }));
  const int before = rig.probe->echoes.load();
  const size_t taken_before = rig.taken().size();
  // A window of three periods in which nothing may be probed (on a slow
  // machine fewer ticks fall in it; it can only find less, never fail).
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(rig.probe->echoes.load(), before);
  EXPECT_EQ(rig.taken().size(), taken_before);
  rig.settings->set_probe_interval_ms(500);
  rig.engine->resume();
  // The first tick after resuming picks up the new interval; the one after
  // it waits the whole of it.
  auto t = rig.wait_for(taken_before + 2);
  ASSERT_GE(t.size(), taken_before + 2);
  EXPECT_GT(rig.probe->echoes.load(), before);
  EXPECT_EQ(t.back().next_period_ms, 500u);
  EXPECT_GE(t[taken_before + 1].started - t[taken_before].started, 495ms);
}

TEST(ProbeLoop, KeepsTickingWhileEveryBlockingThreadIsTaken) {
  Rig rig;
  ASSERT_GE(rig.wait_for(2).size(), 2u);
  // Every thread of the blocking pool waits on something that does not come
  // (requests stuck on the store, path traces): the loop has its own.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  for (int i = 0; i < 64; ++i) asio::post(rig.rt.blocking(), [released] { released.wait(); });
  const size_t before = rig.taken().size();
  const auto ticks = rig.wait_for(before + 5);
  release.set_value();
  EXPECT_GE(ticks.size(), before + 5);
}

namespace {

// A probe that sends its ticks without blocking and finishes each one only
// when the test says, as replies arrive (or waits end) for the real one.
class HeldProbe final : public zr::engine::Probe {
 public:
  std::atomic<int> blocking_calls{0};

  zr::engine::EchoResult latency_echo() override { return ++blocking_calls, zr::engine::EchoResult{}; }
  bool dns_ok() override { return ++blocking_calls, true; }
  zr::engine::ControlsResult reachability(const zr::engine::EchoResult&) override {
    return ++blocking_calls, zr::engine::ControlsResult{};
  }
  bool gateway_reachable() override { return ++blocking_calls, false; }
  bool start_tick(std::function<void(const zr::engine::ProbeTick&)> done) override {
    std::lock_guard lock(mu_);
    held_.push_back(std::move(done));
    return true;
  }
  size_t started() {
    std::lock_guard lock(mu_);
    return held_.size();
  }
  // Finishes tick `i` (0 is the first started) with a reply of `rtt_us`.
  void finish(size_t i, uint32_t rtt_us, bool replied = true) {
    std::function<void(const zr::engine::ProbeTick&)> done;
    {
      std::lock_guard lock(mu_);
      done = held_.at(i);
    }
    zr::engine::ProbeTick t;
    t.sent_ms = 1'700'000'000'000ull + i * 100;
    t.echo = replied ? zr::engine::EchoResult{zr::model::EchoStatus::Reply, rtt_us}
                     : zr::engine::EchoResult{zr::model::EchoStatus::NoReply, 0};
    t.reach = {true, true, true, 2, 2};
    done(t);
  }

 private:
  std::mutex mu_;
  std::vector<std::function<void(const zr::engine::ProbeTick&)>> held_;
};

struct HeldRig {
  zr::runtime::Runtime rt;
  std::shared_ptr<HeldProbe> probe = std::make_shared<HeldProbe>();
  std::shared_ptr<zr::engine::Engine> engine;
  std::mutex mu;
  std::vector<zr::probe::LoopTick> ticks;

  HeldRig() {
    zr::engine::EngineDeps deps;
    deps.probe = probe;
    deps.store = std::make_shared<zr::engine::testing::FakeStore>();
    deps.log = [](std::string_view) {};
    engine = std::make_shared<zr::engine::Engine>(std::move(deps));
    zr::probe::spawn_probe_loop(rt, std::make_shared<zr::engine::RuntimeSettings>(100, 0), engine,
                                [this](const zr::probe::LoopTick& t) {
                                  std::lock_guard lock(mu);
                                  ticks.push_back(t);
                                });
  }
  ~HeldRig() {
    rt.stop();
    rt.join();
  }
  std::vector<zr::probe::LoopTick> taken() {
    std::lock_guard lock(mu);
    return ticks;
  }
};

}  // namespace

TEST(ProbeLoop, TicksGoOutWhileEarlierOnesStillWaitAndReachTheEngineInSendOrder) {
  HeldRig rig;
  // Nothing has answered, yet the ticks keep going out: the cadence does
  // not wait for replies (it used to wait for every tick's echoes).
  ASSERT_TRUE(testwait::until([&] { return rig.probe->started() >= 4; }));
  EXPECT_TRUE(rig.taken().empty());
  EXPECT_EQ(rig.engine->ticks(), 0u);

  // The third tick's reply comes first, then the first tick's: only the
  // first may go to the engine, the third waits for the second.
  rig.probe->finish(2, 30'000);
  rig.probe->finish(0, 10'000);
  ASSERT_TRUE(testwait::until([&] { return rig.taken().size() >= 1; }));
  // The second tick's echo is lost: its wait ended after the third's reply.
  rig.probe->finish(1, 0, false);
  ASSERT_TRUE(testwait::until([&] { return rig.taken().size() >= 3; }));
  const auto t = rig.taken();
  ASSERT_EQ(t.size(), 3u);
  for (size_t i = 0; i < t.size(); ++i) {
    EXPECT_EQ(t[i].probed.sent_ms, 1'700'000'000'000ull + i * 100) << "tick " << i;
    if (i > 0) {
      EXPECT_LT(t[i - 1].started, t[i].started);
    }
  }
  EXPECT_EQ(t[0].probed.echo.value, 10'000u);
  EXPECT_EQ(t[1].probed.echo.outcome, zr::model::EchoStatus::NoReply);
  EXPECT_EQ(t[2].probed.echo.value, 30'000u);
  EXPECT_EQ(rig.engine->ticks(), 3u);
  EXPECT_EQ(rig.probe->blocking_calls.load(), 0);
}
