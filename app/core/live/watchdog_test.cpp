#include "core/live/watchdog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace app::live {
namespace {

using namespace std::chrono_literals;

// Drives a watchdog through a timeline of 2-second checks.
struct Timeline {
  SteadyTime t0{};
  SteadyTime now{};
  Watchdog dog;
  bool connected = true;
  bool paused = false;
  double intervalMs = 200;
  int restarts = 0;
  std::vector<std::string> lines;

  Timeline() { dog.start(now); }
  void runChecks(std::chrono::seconds span) {
    for (auto end = now + span; now < end;) {
      now += kWatchdogPeriod;
      auto c = dog.check(now, intervalMs, paused, connected);
      if (c.restart) ++restarts;
      if (c.markStale) connected = false;
      if (!c.line.empty()) lines.push_back(c.line);
    }
  }
  void tick() {
    auto t = dog.noteTick(now, connected);
    if (t.reconnect) connected = true;
    if (!t.line.empty()) lines.push_back(t.line);
  }
};

TEST(Watchdog, Limits) {
  EXPECT_DOUBLE_EQ(staleAfter(200).count(), 8);
  EXPECT_DOUBLE_EQ(restartAfter(200).count(), 30);
  EXPECT_DOUBLE_EQ(staleAfter(5000).count(), 20);
  EXPECT_DOUBLE_EQ(restartAfter(5000).count(), 60);
  EXPECT_DOUBLE_EQ(staleAfter(2500).count(), 10);
  EXPECT_DOUBLE_EQ(restartAfter(2500).count(), 30);
}

// The limits follow the interval the service puts in force, whatever the
// mirror was handed: an interval of 2^32-1 ms once kept a frozen service
// "healthy" for good.
TEST(Watchdog, LimitsFollowTheIntervalInForce) {
  struct Row {
    double mirrored, stale, restart;
  } rows[] = {{4294967295.0, 40, 120}, {1e12, 40, 120}, {std::nan(""), 8, 30},
              {-200, 8, 30},           {0, 8, 30},      {50, 8, 30}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mirrored);
    EXPECT_DOUBLE_EQ(staleAfter(r.mirrored).count(), r.stale);
    EXPECT_DOUBLE_EQ(restartAfter(r.mirrored).count(), r.restart);
  }
  Timeline tl;
  tl.intervalMs = 4294967295.0;
  tl.runChecks(40s);
  ASSERT_EQ(tl.lines.size(), 1u);
  EXPECT_EQ(tl.lines[0], "[watchdog] no ticks for 40s — marking stale");
}

TEST(Watchdog, DefaultIntervalStallTimeline) {
  Timeline tl;
  tl.runChecks(6s);
  EXPECT_TRUE(tl.lines.empty());
  tl.runChecks(2s);  // 8 s
  ASSERT_EQ(tl.lines.size(), 1u);
  EXPECT_EQ(tl.lines[0], "[watchdog] no ticks for 8s — marking stale");
  EXPECT_FALSE(tl.connected);
  tl.runChecks(20s);  // 28 s: nothing more
  EXPECT_EQ(tl.lines.size(), 1u);
  tl.runChecks(2s);  // 30 s
  ASSERT_EQ(tl.lines.size(), 2u);
  EXPECT_EQ(tl.lines[1], "[watchdog] no ticks for 30s — restarting engine");
  EXPECT_EQ(tl.restarts, 1);
  tl.runChecks(28s);  // 58 s: the last request is still recent
  EXPECT_EQ(tl.restarts, 1);
  tl.runChecks(2s);  // 60 s
  EXPECT_EQ(tl.restarts, 2);
  EXPECT_EQ(tl.lines.back(), "[watchdog] no ticks for 60s — restarting engine");

  // A tick brings the link back and clears the request: a new stall restarts
  // after 30 s again, not earlier.
  tl.tick();
  EXPECT_TRUE(tl.connected);
  EXPECT_EQ(tl.lines.back(), "[watchdog] ticks resumed — connected");
  tl.runChecks(28s);
  EXPECT_EQ(tl.restarts, 2);
  tl.runChecks(2s);
  EXPECT_EQ(tl.restarts, 3);
}

TEST(Watchdog, LongIntervalReachesBothLimitsLater) {
  Timeline tl;
  tl.intervalMs = 5000;
  tl.runChecks(18s);
  EXPECT_TRUE(tl.lines.empty());
  tl.runChecks(2s);
  ASSERT_EQ(tl.lines.size(), 1u);
  EXPECT_EQ(tl.lines[0], "[watchdog] no ticks for 20s — marking stale");
  tl.runChecks(38s);
  EXPECT_EQ(tl.restarts, 0);
  tl.runChecks(2s);
  EXPECT_EQ(tl.restarts, 1);
}

TEST(Watchdog, RestartTestedBeforeStale) {
  // The first check already finds 30 s without a tick: restart first, the
  // stale mark in the next check.
  Watchdog dog;
  SteadyTime t{};
  dog.start(t);
  auto c = dog.check(t + 31s, 200, false, true);
  EXPECT_TRUE(c.restart);
  EXPECT_FALSE(c.markStale);
  EXPECT_EQ(c.line, "[watchdog] no ticks for 31s — restarting engine");
  c = dog.check(t + 33s, 200, false, true);
  EXPECT_FALSE(c.restart);
  EXPECT_TRUE(c.markStale);
  EXPECT_EQ(c.line, "[watchdog] no ticks for 33s — marking stale");
}

TEST(Watchdog, LinkAlreadyDownOnlyFlags) {
  Timeline tl;
  tl.connected = false;  // the socket client reported the loss
  tl.runChecks(10s);
  EXPECT_TRUE(tl.lines.empty());
  EXPECT_TRUE(tl.dog.staleFlagged());
  tl.connected = true;  // reconnected before the tick: no resumed line
  tl.tick();
  EXPECT_TRUE(tl.lines.empty());
  EXPECT_FALSE(tl.dog.staleFlagged());
}

TEST(Watchdog, PauseJudgesNothingAndRestartsTheClock) {
  Timeline tl;
  tl.runChecks(4s);
  tl.paused = true;
  tl.dog.refreshStallClock(tl.now);
  tl.runChecks(600s);
  EXPECT_TRUE(tl.lines.empty());
  tl.paused = false;
  tl.dog.refreshStallClock(tl.now);
  tl.runChecks(6s);
  EXPECT_TRUE(tl.lines.empty());  // counts from the resumption
  tl.runChecks(2s);
  EXPECT_EQ(tl.lines.size(), 1u);
  EXPECT_EQ(tl.restarts, 0);
}

TEST(Watchdog, NotStartedJudgesNothing) {
  Watchdog dog;
  dog.refreshStallClock(SteadyTime{} + 1s);  // pause before connect: stays unset
  EXPECT_FALSE(dog.started());
  auto c = dog.check(SteadyTime{} + 100s, 200, false, true);
  EXPECT_FALSE(c.restart || c.markStale);
}

// A wall-clock jump (or a machine waking from sleep) moves only the wall
// clock; the steady clock the watchdog reads advances by the checks' period.
TEST(Watchdog, WallClockJumpRestartsNothing) {
  struct FakeClock final : Clock {
    SteadyTime steady{};
    uint64_t wall = 1'700'000'000'000;
    SteadyTime steadyNow() const override { return steady; }
    uint64_t wallMs() const override { return wall; }
  } clock;
  Watchdog dog;
  dog.start(clock.steadyNow());
  clock.steady += 2s;
  clock.wall += 3'600'000;  // the wall clock leaps an hour
  auto c = dog.check(clock.steadyNow(), 200, false, true);
  EXPECT_FALSE(c.restart || c.markStale);
}

TEST(Watchdog, QuietForSaysHowLongNoCheckCanDecideAnything) {
  struct Case {
    const char* what;
    double intervalMs;
    std::chrono::milliseconds silence;  // since the last tick
    bool paused, stalledBefore;
    double quietS;
  } cases[] = {
      {"just ticked", 200, 0ms, false, false, 8},
      {"3 s after a tick", 200, 3000ms, false, false, 5},
      {"at the stale limit", 200, 8000ms, false, false, 0},
      {"marked stale, then a tick is still missing", 200, 9000ms, false, true, 0},
      {"long probe interval", 5000, 5000ms, false, false, 15},
      {"paused: only resuming restarts the clock", 200, 60000ms, true, false, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Watchdog dog;
    SteadyTime t{};
    dog.start(t);
    if (c.stalledBefore) {
      ASSERT_TRUE(dog.check(t + 8s, c.intervalMs, false, true).markStale);
    }
    EXPECT_DOUBLE_EQ(dog.quietFor(t + c.silence, c.intervalMs, c.paused).count(), c.quietS);
  }
  EXPECT_DOUBLE_EQ(Watchdog().quietFor(SteadyTime{} + 5s, 200, false).count(), 0);  // not started
}

// Checks skipped while quiet decide nothing else: a service that ticks for
// 20 s and then stalls is marked stale and restarted when the 2 s checks
// did (to the second), after a few checks instead of ten while it ticked.
TEST(Watchdog, CheckingOnlyWhenNotQuietDecidesTheSame) {
  Watchdog dog;
  const SteadyTime t0{};
  dog.start(t0);
  SteadyTime nextCheck = t0;
  int checksWhileTicking = 0;
  std::vector<std::string> lines;
  bool connected = true;
  auto due = [&](SteadyTime now) {
    while (nextCheck <= now) {
      const SteadyTime at = nextCheck;
      const auto c = dog.check(at, 200, false, connected);
      if (c.markStale) connected = false;
      if (!c.line.empty()) lines.push_back(c.line);
      if (at < t0 + 20s) ++checksWhileTicking;
      const auto quiet = std::chrono::ceil<std::chrono::milliseconds>(dog.quietFor(at, 200, false));
      nextCheck = at + std::max<std::chrono::milliseconds>(kWatchdogPeriod, quiet);
    }
  };
  for (auto now = t0; now < t0 + 20s; now += 200ms) {
    due(now);
    dog.noteTick(now, connected);
  }
  due(t0 + 60s);
  EXPECT_LE(checksWhileTicking, 4);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "[watchdog] no ticks for 8s — marking stale");
  EXPECT_EQ(lines[1], "[watchdog] no ticks for 30s — restarting engine");
}

}  // namespace
}  // namespace app::live
