#include "netmon/pipeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace zr::netmon;
using zr::model::EchoStatus;

namespace {

// Drives a pipeline the way the engine tick does and records what came out.
struct Driver {
  Pipeline p;
  uint64_t tick = 0;
  uint64_t now = 1'000'000;
  std::vector<NetworkEvent> last;

  NetworkState step(EchoStatus outcome, uint32_t rtt_us = 20'000, uint64_t advance = 200) {
    now += advance;
    last = p.observe(outcome, rtt_us, ++tick, now);
    const auto w = metrics::derive_window(p.raw(), now, p.window_ms());
    bool link_down = false;
    for (const auto& e : last) link_down |= std::holds_alternative<LinkDown>(e);
    return p.update_state(link_down, w.loss_run);
  }
  NetworkState reply(uint32_t rtt_us = 20'000) { return step(EchoStatus::Reply, rtt_us); }
  NetworkState timeout() { return step(EchoStatus::NoReply); }
};

}  // namespace

TEST(Pipeline, Constants) {
  EXPECT_EQ(Pipeline::kRawCapacity, 900u);
  EXPECT_EQ(Pipeline::kFailureCapacity, 256u);
  EXPECT_EQ(Pipeline::kWindowMs, 10'000u);
  EXPECT_NEAR(Pipeline::kLossAlpha, 1.0 - std::pow(0.5, 0.1), 1e-7);
  EXPECT_NEAR(Pipeline::kBaselineAlpha, 1.0 - std::pow(0.5, 1.0 / 150.0), 1e-5);

  Pipeline p;
  p.observe(EchoStatus::NoReply, 0, 1, 1000);
  EXPECT_EQ(p.loss_ewma(), 0.06696701f);
  for (uint64_t t = 2; t <= 10; ++t) p.observe(EchoStatus::NoReply, 0, t, 1000 + t);
  EXPECT_NEAR(p.loss_ewma(), 0.5f, 1e-6f);
}

TEST(Pipeline, StateTable) {
  // Each case puts the machine into `from` and then feeds one tick.
  const struct {
    const char* name;
    std::string setup;  // r reply, x timeout, s send failure
    NetworkState from;
    char tick;
    NetworkState to;
  } cases[] = {
      {"healthy stays on replies", "rrr", NetworkState::Healthy, 'r', NetworkState::Healthy},
      {"third timeout unsettles", "rrxx", NetworkState::Healthy, 'x', NetworkState::Unstable},
      {"send failure goes straight down", "rrr", NetworkState::Healthy, 's', NetworkState::Down},
      {"tenth timeout goes down", "rxxxxxxxxx", NetworkState::Unstable, 'x', NetworkState::Down},
      {"down recovers on the first reply", "rxxxxxxxxxx", NetworkState::Down, 'r', NetworkState::Recovering},
      {"recovering fails back to unstable", "rsr", NetworkState::Recovering, 'x', NetworkState::Unstable},
      {"recovering waits for the average", "rsr", NetworkState::Recovering, 'r', NetworkState::Recovering},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Driver d;
    NetworkState s = NetworkState::Healthy;
    for (char ch : c.setup) s = d.step(ch == 'r' ? EchoStatus::Reply : ch == 's' ? EchoStatus::SendFailed : EchoStatus::NoReply);
    ASSERT_EQ(s, c.from);
    EXPECT_EQ(d.step(c.tick == 'r' ? EchoStatus::Reply : c.tick == 's' ? EchoStatus::SendFailed : EchoStatus::NoReply), c.to);
  }
}

TEST(Pipeline, UnstableSettlesOnlyWithLowAverageAndThreeReplies) {
  Driver d;
  for (int i = 0; i < 3; ++i) d.timeout();
  ASSERT_EQ(d.p.state(), NetworkState::Unstable);
  int replies = 0;
  while (d.reply() != NetworkState::Healthy) ++replies;
  // The average has to fall from about 0.19 to below 0.08: many more than 3.
  EXPECT_GT(replies, 3);
  EXPECT_LT(d.p.loss_ewma(), 0.08f);
  EXPECT_GE(d.p.success_streak(), 3u);
}

TEST(Pipeline, TimeoutRunThenRecovered) {
  Driver d;
  d.reply();
  d.timeout();
  const uint64_t first_failure = d.now;
  d.timeout();
  EXPECT_TRUE(d.last.empty());
  d.timeout();
  ASSERT_EQ(d.last.size(), 1u);
  EXPECT_EQ(std::get<TimeoutRun>(d.last[0]), (TimeoutRun{3, 400, d.now}));
  d.timeout();
  EXPECT_TRUE(d.last.empty());  // once per run
  d.reply();
  ASSERT_EQ(d.last.size(), 1u);
  EXPECT_EQ(std::get<Recovered>(d.last[0]).downtime_ms, d.now - first_failure);
}

TEST(Pipeline, SendFailureRaisesLinkDownOncePerRunThenTimeoutRun) {
  Driver d;
  d.reply();
  d.step(EchoStatus::SendFailed);
  ASSERT_EQ(d.last.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<LinkDown>(d.last[0]));
  d.step(EchoStatus::SendFailed);
  EXPECT_TRUE(d.last.empty());
  d.step(EchoStatus::SendFailed);  // third failure of the run: LinkDown is not repeated, TimeoutRun follows
  ASSERT_EQ(d.last.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<TimeoutRun>(d.last[0]));

  Driver e;
  e.reply();
  e.timeout();
  e.timeout();
  e.step(EchoStatus::SendFailed);  // link down on the run's third failure: both, in this order
  ASSERT_EQ(e.last.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<LinkDown>(e.last[0]));
  EXPECT_TRUE(std::holds_alternative<TimeoutRun>(e.last[1]));
}

TEST(Pipeline, LossBurstAcrossSingleReplies) {
  Driver d;
  d.reply();
  // Failures 400 ms apart with one reply between each: never three in a row.
  std::vector<NetworkEvent> seen;
  for (int i = 0; i < 4; ++i) {
    d.step(EchoStatus::NoReply, 0, i == 0 ? 200 : 200);
    for (auto& e : d.last) seen.push_back(e);
    if (i < 3) d.reply();
  }
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(std::get<LossBurst>(seen[0]), (LossBurst{4, 1200, d.now}));
  // No second burst while the failure list has not emptied.
  d.reply();
  d.timeout();
  EXPECT_TRUE(d.last.empty());
  // Two seconds without a failure empty the list; the burst can come again.
  for (int i = 0; i < 11; ++i) d.reply();
  for (int i = 0; i < 4; ++i) {
    d.timeout();
    if (i < 3) d.reply();
  }
  ASSERT_EQ(d.last.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<LossBurst>(d.last[0]));
}

TEST(Pipeline, LatencySpikeAgainstTheUpdatedBaseline) {
  Pipeline p;
  // The very first reply sets the baseline and is never a spike.
  EXPECT_TRUE(p.observe(EchoStatus::Reply, 500'000, 1, 1000).empty());
  Pipeline q;
  q.observe(EchoStatus::Reply, 20'000, 1, 1000);
  EXPECT_TRUE(q.observe(EchoStatus::Reply, 60'000, 2, 1200).empty());  // 60 <= 3 x 20.18
  Pipeline r;
  r.observe(EchoStatus::Reply, 20'000, 1, 1000);
  const auto ev = r.observe(EchoStatus::Reply, 61'000, 2, 1200);
  ASSERT_EQ(ev.size(), 1u);
  const auto spike = std::get<LatencySpike>(ev[0]);
  EXPECT_EQ(spike.rtt_ms, 61.0f);
  EXPECT_NEAR(spike.baseline_ms, 20.189f, 0.001f);
}

TEST(Pipeline, BoundedHistories) {
  Pipeline p;
  for (uint64_t t = 1; t <= 901; ++t) p.observe(EchoStatus::NoReply, 0, t, 1000 + t);
  EXPECT_EQ(p.raw().size(), 900u);
  EXPECT_EQ(p.raw().front().tick, 2u);
  EXPECT_EQ(p.failure_count(), 256u);
}

TEST(Pipeline, ResetKeepsStateAndStreak) {
  Driver d;
  for (int i = 0; i < 12; ++i) d.timeout();
  ASSERT_EQ(d.p.state(), NetworkState::Down);
  d.p.reset();
  EXPECT_TRUE(d.p.raw().empty());
  EXPECT_EQ(d.p.failure_count(), 0u);
  EXPECT_EQ(d.p.loss_ewma(), 0.0f);
  EXPECT_FALSE(d.p.baseline_ms());
  EXPECT_EQ(d.p.state(), NetworkState::Down);
  // The run was forgotten: the next reply raises no Recovered.
  d.reply();
  EXPECT_TRUE(d.last.empty());
  EXPECT_EQ(d.p.state(), NetworkState::Recovering);

  Driver h;
  for (int i = 0; i < 5; ++i) h.reply();
  h.p.reset();
  EXPECT_EQ(h.p.success_streak(), 5u);
}

// The pipeline reads only the newest ticks while its history is in time
// order; a wall clock that steps back puts older-stamped ticks after newer
// ones, and until they fall out of the 900 kept the whole history counts.
TEST(Pipeline, WindowMatchesTheWholeHistoryScanThroughClockSteps) {
  Pipeline p;
  uint64_t now = 5'000'000;
  for (uint64_t t = 1; t <= 2400; ++t) {
    if (t == 300) now -= 30'000;      // back past the window: the old ticks look new
    if (t == 500) now += 60'000;      // forward a minute
    if (t == 600) now -= 100;         // back by less than a tick
    if (t == 1500) now -= 5'000;      // back into the window
    if (t == 2000) p.reset();
    now += 200;
    const auto outcome = t % 7 == 0 ? EchoStatus::NoReply : t % 50 == 0 ? EchoStatus::SendFailed : EchoStatus::Reply;
    p.observe(outcome, static_cast<uint32_t>(15'000 + (t * 7919) % 9'000), t, now);
    for (uint64_t at : {now, now + 3'000}) {
      SCOPED_TRACE("tick " + std::to_string(t) + " at " + std::to_string(at));
      const WindowMetrics fast = p.window(at);
      const WindowMetrics full = metrics::derive_window(p.raw(), at, p.window_ms());
      EXPECT_EQ(fast.sample_count, full.sample_count);
      EXPECT_EQ(fast.reply_count, full.reply_count);
      EXPECT_EQ(fast.loss_pct, full.loss_pct);
      EXPECT_EQ(fast.p95_ms, full.p95_ms);
      EXPECT_EQ(fast.loss_run, full.loss_run);
      if (::testing::Test::HasFailure()) return;
    }
  }
}
