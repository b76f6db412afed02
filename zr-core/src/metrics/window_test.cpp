/*
 * Checks the window's figures against a table of round-trip sequences, then its eviction and
 * clearing at the default capacity of 100. Both tests go through push() and read back through the
 * public getters.
 */
#include "metrics/window.h"

#include <gtest/gtest.h>

#include <vector>

using zr::metrics::MetricsWindow;
using zr::metrics::ProbeResult;

namespace {

// Stamps run 1200, 1400 and so on, because t is advanced before it is used. The figures do not
// depend on them.
MetricsWindow window_of(const std::vector<std::optional<float>>& rtts) {
  MetricsWindow w;
  uint64_t t = 1000;
  for (auto r : rtts) w.push({r, t += 200});
  return w;
}

}  // namespace

TEST(MetricsWindow, FiguresTable) {
  const auto none = std::nullopt;
  const struct {
    std::vector<std::optional<float>> rtts;
    std::optional<float> latency;
    float jitter;
    float loss;
  } cases[] = {
      {{}, none, 0.0f, 0.0f},
      {{none, none, none}, none, 0.0f, 100.0f},
      {{12.5f}, 12.5f, 0.0f, 0.0f},
      // A missing reply is skipped: 10 and 30 are neighbours for jitter.
      {{10.0f, none, 30.0f, 20.0f}, 20.0f, 15.0f, 25.0f},
      {{none, 10.0f, 10.0f, none}, 10.0f, 0.0f, 50.0f},
  };
  for (const auto& c : cases) {
    const auto w = window_of(c.rtts);
    // For 10, none, 30, 20 the mean is 60 / 3 = 20, jitter is (20 + 10) / 2 = 15 and loss is 1 of
    // 4.
    EXPECT_EQ(w.latency_ms(), c.latency);
    EXPECT_FLOAT_EQ(w.jitter_ms(), c.jitter);
    EXPECT_FLOAT_EQ(w.loss_pct(), c.loss);
  }
}

TEST(MetricsWindow, KeepsTheNewestCapacityResults) {
  MetricsWindow w;
  w.push({std::nullopt, 1});  // the one that must fall out
  // The last of these pushes evicts stamp 1, leaving stamps 2 to 101.
  for (int i = 0; i < 100; ++i) w.push({10.0f, static_cast<uint64_t>(i + 2)});
  EXPECT_EQ(w.size(), 100u);
  EXPECT_EQ(w.results().front().at_ms, 2u);
  EXPECT_EQ(w.loss_pct(), 0.0f);

  // Loss covers exactly the last 100 results: one failure is 1 %.
  w.push({std::nullopt, 200});
  EXPECT_FLOAT_EQ(w.loss_pct(), 1.0f);

  w.clear();
  EXPECT_TRUE(w.empty());
  EXPECT_EQ(w.capacity(), 100u);
}
