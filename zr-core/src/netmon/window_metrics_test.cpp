#include "netmon/window_metrics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using zr::netmon::RawProbe;
using zr::netmon::metrics::derive_window;

namespace {

// "r<us>" is a reply, "x" a timeout, "s" a send failure; one tick per 200 ms
// ending at `end_ms`.
std::deque<RawProbe> history(const std::vector<std::string>& ticks, uint64_t end_ms) {
  std::deque<RawProbe> raw;
  uint64_t t = end_ms - 200 * (ticks.size() - 1);
  uint64_t n = 0;
  for (const auto& s : ticks) {
    RawProbe p;
    p.tick = ++n;
    p.at_ms = t;
    if (s[0] == 'r') {
      p.rtt_us = static_cast<uint32_t>(std::stoul(s.substr(1)));
    } else {
      p.outcome = s[0] == 's' ? zr::model::EchoStatus::SendFailed : zr::model::EchoStatus::NoReply;
    }
    raw.push_back(p);
    t += 200;
  }
  return raw;
}

}  // namespace

TEST(DeriveWindow, LossAndRunTable) {
  // Twelve seconds at 200 ms: ten failures, 46 replies, five failures. The
  // engine's 10-second window holds the newest 51 ticks, so the loss sees
  // only the last five failures; the run counts them too.
  std::vector<std::string> twelve_seconds(10, "x");
  twelve_seconds.insert(twelve_seconds.end(), 46, "r20000");
  twelve_seconds.insert(twelve_seconds.end(), 5, "x");
  const struct {
    const char* name;
    std::vector<std::string> ticks;
    uint64_t window_ms;
    size_t n, k;
    float loss;
    uint32_t run;
  } cases[] = {
      {"empty", {}, 10'000, 0, 0, 0.0f, 0},
      {"ten ticks three failed", {"r1000", "x", "r1000", "x", "r1000", "r1000", "s", "r1000", "r1000", "r1000"}, 10'000, 10, 7, 30.0f, 0},
      // Five failures at the end, the first three older than a 500 ms window:
      // the window sees two ticks, the run counts all five.
      {"run looks past the window", {"r1000", "x", "x", "x", "x", "x"}, 500, 3, 0, 100.0f, 5},
      {"newest reply ends the run", {"x", "x", "s", "r2000"}, 10'000, 4, 1, 75.0f, 0},
      {"loss covers the last 10 s only", twelve_seconds, 10'000, 51, 46, 500.0f / 51.0f, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t now = 100'000;
    auto raw = c.ticks.empty() ? std::deque<RawProbe>{} : history(c.ticks, now);
    // The 500 ms window includes the tick at exactly the cutoff.
    const auto w = derive_window(raw, now, c.window_ms);
    EXPECT_EQ(w.sample_count, c.n);
    EXPECT_EQ(w.reply_count, c.k);
    EXPECT_FLOAT_EQ(w.loss_pct, c.loss);
    EXPECT_EQ(w.loss_run, c.run);
    EXPECT_EQ(w.p95_ms.has_value(), c.k > 0);
  }
}

TEST(DeriveWindow, AllTicksOlderThanCutoffStillCountTheRun) {
  auto raw = history({"r1000", "x", "x"}, 10'000);
  const auto w = derive_window(raw, 50'000, 10'000);
  EXPECT_EQ(w.sample_count, 0u);
  EXPECT_EQ(w.loss_pct, 0.0f);
  EXPECT_FALSE(w.p95_ms);
  EXPECT_EQ(w.loss_run, 2u);
}

TEST(DeriveWindow, FutureStampedTickStaysInside) {
  auto raw = history({"r1000", "r2000"}, 10'000);
  raw.push_back({zr::model::EchoStatus::Reply, 3000, 3, 99'000});  // wall clock stepped back after this
  const auto w = derive_window(raw, 10'000, 10'000);
  EXPECT_EQ(w.sample_count, 3u);
}

TEST(DeriveWindow, P95IndexTable) {
  // For k replies of 1..k ms the p95 is the value at index min(k-1, ceil(k*0.95f)-1).
  const struct {
    size_t k;
    float expected_ms;
  } cases[] = {{1, 1.0f}, {2, 2.0f}, {7, 7.0f}, {20, 19.0f}, {40, 38.0f}, {100, 95.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.k);
    std::deque<RawProbe> raw;
    // Shuffled order: the percentile must not depend on arrival order.
    for (size_t i = 0; i < c.k; ++i) {
      const size_t v = (i * 7919) % c.k + 1;
      raw.push_back({zr::model::EchoStatus::Reply, static_cast<uint32_t>(v * 1000), i + 1, 5000 + i});
    }
    const auto w = derive_window(raw, 6000, 10'000);
    ASSERT_TRUE(w.p95_ms);
    EXPECT_FLOAT_EQ(*w.p95_ms, c.expected_ms);
  }
}

TEST(DeriveWindow, SevenRepliesWithOutlierGiveTheOutlier) {
  std::deque<RawProbe> raw;
  const uint32_t ms[] = {5, 100, 1, 3, 6, 2, 4};
  for (uint32_t i = 0; i < 7; ++i) raw.push_back({zr::model::EchoStatus::Reply, ms[i] * 1000, i + 1, 1000 + i});
  raw.push_back({zr::model::EchoStatus::NoReply, 0, 8, 1008});  // a failure in between does not shift the rank
  EXPECT_FLOAT_EQ(*derive_window(raw, 2000, 10'000).p95_ms, 100.0f);
}
