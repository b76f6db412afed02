#include "probe/dns_check.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>
#include <vector>

#include "runtime/runtime.h"

using namespace std::chrono_literals;

namespace {

// A resolver whose answers the test controls.
struct FakeResolver {
  std::atomic<int> calls{0};
  std::mutex mu;
  std::condition_variable cv;
  bool released = false;
  bool answer = true;
  bool hang = false;  // wait for release()

  probe::DnsHealth::Lookup lookup() {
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

// Short stand-ins for the 2 s limit and the 5 s staleness, with room for a
// busy machine's late wake-ups on either side of each.
const probe::DnsHealth::Timing kFast{400ms, 1500ms};

// Waits (up to a second) until no check is in flight.
void settle(const probe::DnsHealth& dns) {
  for (int i = 0; i < 100 && dns.cache().in_flight; ++i) std::this_thread::sleep_for(10ms);
}

}  // namespace

TEST(DnsHealth, FirstTickReportsWorkingAndAFailureShowsAfterTheCheck) {
  runtime::Runtime rt;
  FakeResolver r;
  r.answer = false;
  probe::DnsHealth dns(rt, "probe.lab.test", r.lookup(), kFast);
  EXPECT_TRUE(dns.tick_flag());  // nothing known yet; a check starts
  settle(dns);
  EXPECT_EQ(r.calls, 1);
  EXPECT_FALSE(dns.tick_flag());
  // Ticks before the staleness mark start nothing.
  for (int i = 0; i < 5; ++i) {
    EXPECT_FALSE(dns.tick_flag());
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(r.calls, 1);
  std::this_thread::sleep_for(1500ms);
  r.answer = true;
  dns.tick_flag();  // stale now: a second check
  settle(dns);
  EXPECT_EQ(r.calls, 2);
  EXPECT_TRUE(dns.tick_flag());
}

TEST(DnsHealth, SlowAnswerFailsAtTheLimitThenCountsWhenItComes) {
  runtime::Runtime rt;
  FakeResolver r;
  r.hang = true;
  probe::DnsHealth dns(rt, "probe.lab.test", r.lookup(), kFast);
  EXPECT_TRUE(dns.tick_flag());
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(dns.tick_flag());  // still within the limit
  std::this_thread::sleep_for(650ms);
  EXPECT_FALSE(dns.tick_flag());  // limit passed
  EXPECT_TRUE(dns.cache().in_flight);
  std::this_thread::sleep_for(1500ms);  // past staleness: still no second lookup
  EXPECT_FALSE(dns.tick_flag());
  EXPECT_EQ(r.calls, 1);
  r.release();
  settle(dns);
  EXPECT_TRUE(dns.tick_flag());
  EXPECT_FALSE(dns.cache().in_flight);
  EXPECT_EQ(r.calls, 1);  // the late answer restarted the staleness wait
}

TEST(DnsHealth, AtMostOneCheckInFlightUnderConcurrentTicks) {
  runtime::Runtime rt;
  FakeResolver r;
  r.hang = true;
  probe::DnsHealth dns(rt, "probe.lab.test", r.lookup(), kFast);
  std::vector<std::thread> ticks;
  for (int i = 0; i < 8; ++i) {
    ticks.emplace_back([&] {
      for (int j = 0; j < 50; ++j) dns.tick_flag();
    });
  }
  for (auto& t : ticks) t.join();
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(r.calls, 1);
  r.release();
}
