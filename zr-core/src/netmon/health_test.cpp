/*
 * Runs the score function over hand-built metrics, with rows that isolate each penalty and others
 * that combine them, including the caps and absent values.
 */
#include "netmon/health.h"

#include <gtest/gtest.h>

#include <limits>

using zr::netmon::WindowMetrics;

TEST(HealthScore, Table) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* name;
    WindowMetrics w;
    float ewma;
    std::optional<float> baseline;
    int score;
  } cases[] = {
      {"clean", {50, 50, 0.0f, 20.0f, 0}, 0.0f, 20.0f, 100},
      {"p95 twice the baseline", {50, 50, 0.0f, 40.0f, 0}, 0.0f, 20.0f, 95},
      {"p95 three times", {50, 50, 0.0f, 60.0f, 0}, 0.0f, 20.0f, 90},
      {"p95 ten times is capped", {50, 50, 0.0f, 200.0f, 0}, 0.0f, 20.0f, 90},
      {"30 % loss", {50, 35, 30.0f, 20.0f, 0}, 0.1f, 20.0f, 79},
      {"30 % loss with a run of 2", {50, 35, 30.0f, 20.0f, 2}, 0.1f, 20.0f, 71},
      {"average above the window", {50, 50, 0.0f, 20.0f, 0}, 0.5f, 20.0f, 65},
      {"no reply at all, short run", {4, 0, 100.0f, std::nullopt, 4}, 0.2f, 20.0f, 4},
      {"no reply, run of 5", {50, 0, 100.0f, std::nullopt, 5}, 0.9f, 20.0f, 0},
      {"empty window", {0, 0, 0.0f, std::nullopt, 0}, 0.0f, std::nullopt, 100},
      {"no baseline", {50, 50, 0.0f, 90.0f, 0}, 0.0f, std::nullopt, 100},
      {"NaN average is ignored", {50, 50, 10.0f, 20.0f, 0}, nan, 20.0f, 93},
  };
  // A 30 % loss with a run of 2 gives 0.2 x 0.4 + 0.7 x 0.3 = 0.29, hence 71. Four straight
  // failures without a reply give 0.16 + 0.7 + 0.1 = 0.96, hence 4.
  for (const auto& c : cases) {
    // Names the row in a failure message, as all rows share one assertion.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(zr::netmon::health_score(c.w, c.ewma, c.baseline), c.score);
  }
}
