#include "probe/dns_check.h"

#include <gtest/gtest.h>

#include <asio/post.hpp>
#include "runtime/pool.h"

#include <atomic>
#include <condition_variable>
#include <future>
#include <thread>
#include <vector>

#include "runtime/runtime.h"
#include "wait_until.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// A resolver whose answers the test controls.
struct FakeResolver {
  std::atomic<int> calls{0};
  std::mutex mu;
  std::condition_variable cv;
  bool released = false;
  bool answer = true;
  bool hang = false;  // wait for release()

  zr::probe::DnsHealth::Lookup lookup() {
    return [this](const std::string& host) {
      EXPECT_EQ(host, "probe.lab.test");
      ++calls;
      std::unique_lock lock(mu);
      if (hang) cv.wait(lock, [&] { return released; });
      return answer;
    };
  }
  void release() {
    {
      std::lock_guard lock(mu);
      released = true;
    }
    cv.notify_all();
  }
};

// Short stand-ins for the 2 s limit and the 5 s staleness. Nothing below
// depends on how fast the machine is: each check of time counts from a
// moment the code reports (the recorded result) or from before the call
// that started the wait, and a check that the machine was too slow to make
// is passed over, never failed.
const zr::probe::DnsHealth::Timing kFast{400ms, 1500ms};

// Waits until no check is in flight.
bool settle(const zr::probe::DnsHealth& dns) {
  return testwait::until([&] { return !dns.cache().in_flight; });
}

// Waits until the recorded result is at least `stale_after` old.
void wait_stale(const zr::probe::DnsHealth& dns) {
  const auto at = dns.cache().checked_at;
  ASSERT_TRUE(at.has_value());
  testwait::until([&] { return Clock::now() - *at >= kFast.stale_after; });
}

// Every job posted to `pool` before this call has finished (a pool of one
// thread runs its jobs in order).
void drain(zr::runtime::Pool& pool) {
  std::promise<void> done;
  asio::post(pool, [&] { done.set_value(); });
  done.get_future().wait();
}

}  // namespace

TEST(DnsHealth, FirstTickReportsWorkingAndAFailureShowsAfterTheCheck) {
  zr::runtime::Runtime rt;
  FakeResolver r;
  r.answer = false;
  zr::probe::DnsHealth dns(rt, "probe.lab.test", r.lookup(), kFast);
  const auto first = dns.tick_state();  // nothing known yet; a check starts
  EXPECT_TRUE(first.ok);
  EXPECT_FALSE(first.checked);
  ASSERT_TRUE(settle(dns));
  EXPECT_EQ(r.calls, 1);
  const auto answered = dns.tick_state();
  EXPECT_FALSE(answered.ok);
  EXPECT_TRUE(answered.checked);
  // Ticks before the staleness mark start nothing.
  const auto checked = *dns.cache().checked_at;
  for (int i = 0; i < 5; ++i) {
    const bool fresh = Clock::now() - checked < kFast.stale_after;
    EXPECT_FALSE(dns.tick_flag());
    // A check would be marked in flight by the tick itself.
    if (fresh) {
      EXPECT_FALSE(dns.cache().in_flight);
    }
  }
  ASSERT_TRUE(settle(dns));
  wait_stale(dns);
  r.answer = true;
  const int before = r.calls;
  dns.tick_flag();  // stale now: a second check
  ASSERT_TRUE(settle(dns));
  EXPECT_EQ(r.calls, before + 1);
  EXPECT_TRUE(dns.tick_flag());
}

TEST(DnsHealth, ASlowAnswerFailsAtTheLimitAndItsLateAnswerDoesNotClearIt) {
  zr::runtime::Runtime rt;
  FakeResolver r;
  r.hang = true;
  zr::probe::DnsHealth dns(rt, "probe.lab.test", r.lookup(), kFast);
  const auto started = Clock::now();  // the limit's timer starts after this
  EXPECT_TRUE(dns.tick_flag());
  const bool within_limit = Clock::now() - started < kFast.limit;
  const bool flag = dns.tick_flag();
  if (within_limit) {
    EXPECT_TRUE(flag) << "failed before the limit";
  }
  // The limit passes: failing (and slow) from then on, the lookup still in
  // flight.
  ASSERT_TRUE(testwait::until([&] { return dns.cache().checked_at.has_value(); }));
  EXPECT_GE(Clock::now() - started, kFast.limit);
  EXPECT_FALSE(dns.tick_flag());
  EXPECT_TRUE(dns.tick_state().slow);
  EXPECT_TRUE(dns.cache().in_flight);
  wait_stale(dns);  // past staleness: still no second lookup
  EXPECT_FALSE(dns.tick_flag());
  EXPECT_EQ(r.calls, 1);
  r.release();
  ASSERT_TRUE(settle(dns));
  const auto answered = *dns.cache().checked_at;
  const bool fresh = Clock::now() - answered < kFast.stale_after;
  // The answer came after the limit: the failure stands until a later
  // check answers in time.
  EXPECT_FALSE(dns.tick_flag());
  // The late answer restarted the staleness wait.
  if (fresh) {
    EXPECT_FALSE(dns.cache().in_flight);
    EXPECT_EQ(r.calls, 1);
  }
}

// The cache's rules on a test clock: a resolver that is slow, then dead,
// then slow again, then quick. Each row is one moment: a tick (which may
// start a check), a check's limit passing, or a check's answer.
TEST(DnsRules, ASlowDeadSlowSpellIsOneFailureAndOnlyATimelyAnswerEndsIt) {
  const zr::probe::DnsTiming timing;  // 2 s limit, 5 s staleness, slow over 1 s
  const Clock::time_point t0{std::chrono::hours(1)};
  enum class What { Tick, LimitPassed, Answer };
  struct Row {
    int at_ms;
    What what;
    bool resolved;  // for Answer
    bool ok;        // the flag after the row
    bool slow;
    bool check_started;  // for Tick
  };
  const Row rows[] = {
      {0, What::Tick, false, true, false, true},             // the first check starts
      {2000, What::LimitPassed, false, false, true, false},  // 2 s without an answer
      {3000, What::Answer, true, false, true, false},        // answered after 3 s: still failing
      {5000, What::Tick, false, false, true, false},         // not stale yet
      {8000, What::Tick, false, false, true, true},          // the second check
      {8050, What::Answer, false, false, false, false},      // dead: fails at once
      {13050, What::Tick, false, false, false, true},        // the third check
      {15050, What::LimitPassed, false, false, true, false},
      {16050, What::Answer, true, false, true, false},  // slow again: still the same failure
      {21050, What::Tick, false, false, true, true},    // the fourth check
      {22550, What::Answer, true, true, true, false},   // in time, but over a second: fine, slow
      {27550, What::Tick, false, true, true, true},
      {27600, What::Answer, true, true, false, false},  // quick
  };
  zr::probe::DnsCache c;
  Clock::time_point check_started = t0;
  int failures = 0;
  bool was_ok = true;
  for (const Row& r : rows) {
    const auto now = t0 + std::chrono::milliseconds(r.at_ms);
    bool started = false;
    switch (r.what) {
      case What::Tick:
        started = zr::probe::dns_check_due(c, now, timing);
        if (started) {
          c.in_flight = true;
          check_started = now;
        }
        break;
      case What::LimitPassed:
        zr::probe::dns_limit_passed(c, now);
        break;
      case What::Answer:
        zr::probe::dns_answered(c, check_started, now, r.resolved, timing);
        break;
    }
    EXPECT_EQ(c.ok, r.ok) << "at " << r.at_ms << " ms";
    EXPECT_EQ(c.slow, r.slow) << "at " << r.at_ms << " ms";
    if (r.what == What::Tick) {
      EXPECT_EQ(started, r.check_started) << "at " << r.at_ms << " ms";
    }
    if (was_ok && !c.ok) ++failures;
    was_ok = c.ok;
  }
  EXPECT_EQ(failures, 1);
}

TEST(DnsHealth, AtMostOneCheckInFlightUnderConcurrentTicks) {
  // One blocking thread: a second lookup, had one been posted, would queue
  // behind the hung one and still be counted by the drain below.
  zr::runtime::Runtime rt({0, 1});
  FakeResolver r;
  r.hang = true;
  zr::probe::DnsHealth dns(rt, "probe.lab.test", r.lookup(), kFast);
  std::vector<std::thread> ticks;
  for (int i = 0; i < 8; ++i) {
    ticks.emplace_back([&] {
      for (int j = 0; j < 50; ++j) dns.tick_flag();
    });
  }
  for (auto& t : ticks) t.join();
  // The posted lookup starts when the pool gets to it, however late.
  ASSERT_TRUE(testwait::until([&] { return r.calls >= 1; }));
  r.release();
  drain(rt.blocking());
  EXPECT_EQ(r.calls, 1);
}
