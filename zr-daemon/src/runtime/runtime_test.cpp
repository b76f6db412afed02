#include "runtime/co.h"
#include "runtime/runtime.h"

#include <asio/detached.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <latch>
#include <thread>
#include <vector>

#include "wait_until.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

template <typename T>
T block_on(zr::runtime::Runtime& rt, zr::runtime::Awaitable<T> a) {
  return asio::co_spawn(rt.io(), std::move(a), asio::use_future).get();
}

}  // namespace

TEST(RunBlocking, ResumesOnTheRuntimeWithTheResultOrNothing) {
  zr::runtime::Runtime rt;
  auto caller = std::this_thread::get_id();
  auto r = block_on(rt, [&]() -> zr::runtime::Awaitable<std::pair<std::optional<int>, bool>> {
    auto before = std::this_thread::get_id();
    auto v = co_await zr::runtime::run_blocking(rt.blocking(), [&] {
      return std::this_thread::get_id() != before ? 42 : -1;
    });
    co_return std::pair{v, std::this_thread::get_id() != caller};
  }());
  EXPECT_EQ(r.first, 42);
  EXPECT_TRUE(r.second);

  auto failed = block_on(rt, [&]() -> zr::runtime::Awaitable<std::optional<int>> {
    co_return co_await zr::runtime::run_blocking(rt.blocking(),
                                             []() -> int { throw std::runtime_error("x"); });
  }());
  EXPECT_FALSE(failed.has_value());
}

TEST(RunBlocking, AHungJobDoesNotStarveOthers) {
  zr::runtime::Runtime rt;
  std::latch release(1);
  asio::post(rt.blocking(), [&] { release.wait(); });  // a lookup that hangs
  // Named, so its captures outlive the coroutine: a temporary lambda's
  // frame would refer to captures gone at the end of the statement.
  auto eight = [&]() -> zr::runtime::Awaitable<int> {
    int n = 0;
    for (int i = 0; i < 8; ++i) {
      auto v = co_await zr::runtime::run_blocking(rt.blocking(), [] { return 1; });
      n += v.value_or(0);
    }
    co_return n;
  };
  auto done = asio::co_spawn(rt.io(), eight(), asio::use_future);
  // All eight finish while the hung job still holds its thread.
  const bool finished = done.wait_for(testwait::kGenerous) == std::future_status::ready;
  release.count_down();
  ASSERT_TRUE(finished) << "starved behind the hung job";
  EXPECT_EQ(done.get(), 8);
}

// A caller's io_context may be destroyed as soon as its run() returns: by
// then the job must be done with it and with everything the job captured
// (whose release here takes a while).
TEST(RunBlocking, IsDoneWhenTheCallersRunReturns) {
  zr::runtime::Pool pool(1);
  for (int i = 0; i < 5; ++i) {
    std::atomic<bool> released{false};
    asio::io_context io;
    std::shared_ptr<int> held(new int(0), [&released](int* p) {
      std::this_thread::sleep_for(20ms);
      released = true;
      delete p;
    });
    asio::co_spawn(
        io,
        [&pool, held = std::move(held)]() mutable -> zr::runtime::Awaitable<void> {
          auto job = [held = std::move(held)] { return 1; };
          co_await zr::runtime::run_blocking(pool, std::move(job));
        },
        asio::detached);
    io.run();
    EXPECT_TRUE(released) << "run " << i;
  }
  pool.join();
}

TEST(Interval, NextDueAfterALateTickIsOnePeriodAfterIt) {
  auto t0 = Clock::time_point{} + 10s;
  struct {
    Clock::duration taken_after_due;
    Clock::duration expected_next_after_due;
  } cases[] = {
      {0ms, 200ms},     // on time
      {50ms, 250ms},    // late: one period after it was taken
      {900ms, 1100ms},  // very late: still one tick, no burst
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zr::runtime::Interval::next_due(t0, t0 + c.taken_after_due, 200ms),
              t0 + c.expected_next_after_due);
  }
}

TEST(Interval, FirstTickAtOnceThenNoBurstAfterAStall) {
  zr::runtime::Runtime rt;
  // At once: well before a period that no scheduling delay comes near.
  auto first = block_on(rt, [&]() -> zr::runtime::Awaitable<Clock::duration> {
    zr::runtime::Interval iv(co_await asio::this_coro::executor, testwait::kGenerous);
    auto t = Clock::now();
    co_await iv.tick();
    co_return Clock::now() - t;
  }());
  EXPECT_LT(first, testwait::kGenerous);

  auto d = block_on(rt, [&]() -> zr::runtime::Awaitable<std::vector<Clock::duration>> {
    zr::runtime::Interval iv(co_await asio::this_coro::executor, 100ms);
    std::vector<Clock::duration> d;
    co_await iv.tick();
    std::this_thread::sleep_for(350ms);  // a tick that overruns three periods
    auto t = Clock::now();
    co_await iv.tick();
    co_await iv.tick();
    co_await iv.tick();
    d.push_back(Clock::now() - t);  // one overdue tick, then two full periods
    iv.reset(60ms);
    t = Clock::now();
    co_await iv.tick();
    d.push_back(Clock::now() - t);  // after reset: one new period
    co_return d;
  }());
  EXPECT_GE(d[0], 199ms);  // a burst of catch-up ticks would take ~0
  EXPECT_GE(d[1], 59ms);
}

// Set when a task's coroutine frame goes, however the task ended.
struct Ended {
  std::atomic<bool>& flag;
  ~Ended() { flag = true; }
};

TEST(Spawn, CancelStopsATaskAtItsNextSuspension) {
  zr::runtime::Runtime rt;
  std::atomic<int> loops{0};
  std::atomic<bool> after_blocking{false};
  std::atomic<bool> sleeper_ended{false}, blocked_ended{false};
  std::latch in_job(1);
  std::latch release(1);
  auto sleeper = zr::runtime::spawn(rt.io(), [&]() -> zr::runtime::Awaitable<void> {
    Ended ended{sleeper_ended};
    for (;;) {
      ++loops;
      co_await zr::runtime::sleep_for(10ms);
    }
  });
  auto blocked = zr::runtime::spawn(rt.io(), [&]() -> zr::runtime::Awaitable<void> {
    Ended ended{blocked_ended};
    co_await zr::runtime::run_blocking(rt.blocking(), [&] {
      in_job.count_down();
      release.wait();
      return true;
    });
    co_await zr::runtime::sleep_for(1ms);
    after_blocking = true;
  });
  ASSERT_TRUE(testwait::until([&] { return loops >= 2; }));
  EXPECT_FALSE(sleeper.finished());
  in_job.wait();
  sleeper.cancel();
  blocked.cancel();
  EXPECT_FALSE(sleeper.holds_task());
  const int seen = loops.load();
  // The sleeper ends at its next suspension: at most the turn it was in.
  ASSERT_TRUE(testwait::until([&] { return sleeper_ended.load(); }));
  EXPECT_LE(loops.load(), seen + 1);
  // The blocking job finishes on its own; the cancelled task does not go on.
  release.count_down();
  ASSERT_TRUE(testwait::until([&] { return blocked_ended.load(); }));
  EXPECT_FALSE(after_blocking.load());

  // Replacing a handle cancels the task it held.
  std::atomic<int> a{0};
  std::atomic<bool> a_ended{false};
  zr::runtime::TaskHandle h = zr::runtime::spawn(rt.io(), [&]() -> zr::runtime::Awaitable<void> {
    Ended ended{a_ended};
    for (;;) {
      ++a;
      co_await zr::runtime::sleep_for(5ms);
    }
  });
  ASSERT_TRUE(testwait::until([&] { return a >= 2; }));
  h = zr::runtime::TaskHandle();
  const int a_seen = a.load();
  ASSERT_TRUE(testwait::until([&] { return a_ended.load(); }));
  EXPECT_LE(a.load(), a_seen + 1);
}

TEST(OneShot, DeliversFromAnyThreadOrReportsADroppedSender) {
  zr::runtime::Runtime rt;
  auto got = block_on(rt, [&]() -> zr::runtime::Awaitable<std::optional<std::string>> {
    auto [tx, rx] = zr::runtime::OneShot<std::string>::make(co_await asio::this_coro::executor);
    std::thread t([tx = std::move(tx)]() mutable {
      std::this_thread::sleep_for(10ms);
      tx.send("done");
    });
    auto v = co_await rx.recv();
    t.join();
    co_return v;
  }());
  EXPECT_EQ(got, "done");

  auto none = block_on(rt, [&]() -> zr::runtime::Awaitable<std::optional<int>> {
    auto [tx, rx] = zr::runtime::OneShot<int>::make(co_await asio::this_coro::executor);
    { auto gone = std::move(tx); }
    co_return co_await rx.recv();
  }());
  EXPECT_FALSE(none.has_value());
}
