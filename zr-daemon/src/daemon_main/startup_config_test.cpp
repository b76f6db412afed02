/*
 * Pins the thresholds line to the shortest plain decimals and the paused start to an explicit
 * false in the general section.
 */
#include "daemon_main/startup_config.h"

#include <gtest/gtest.h>

namespace {

using korvanelle::v1::Config;

TEST(StartupConfig, ThresholdsLineUsesShortestDecimals) {
  struct Case {
    // 1e6f and 0.0001f would print as 1e+06 and 1e-04 if the shorter notation were allowed.
    float v;
    const char* s;
  } cases[] = {
      {2.0f, "2"},       {2.5f, "2.5"},       {150.0f, "150"},     {0.1f, "0.1"},
      {1e6f, "1000000"}, {0.0001f, "0.0001"}, {33.333f, "33.333"},
  };
  for (const auto& c : cases) EXPECT_EQ(zr::daemon_main::shortest_decimal(c.v), c.s);

  EXPECT_EQ(zr::daemon_main::thresholds_line(zr::store::EffectiveThresholds{}),
            "[zr-daemon] thresholds: loss=2% latency=150ms jitter=30ms");
  EXPECT_EQ(zr::daemon_main::thresholds_line({0.5f, 80.25f, 12.0f}),
            "[zr-daemon] thresholds: loss=0.5% latency=80.25ms jitter=12ms");
}

TEST(StartupConfig, OnlyAGeneralSectionSayingSoStartsPaused) {
  Config none;
  EXPECT_FALSE(zr::daemon_main::starts_paused(none));
  Config paused;
  // mutable_general() makes the section present; without it has_general() is false and the flag is
  // not looked at.
  paused.mutable_general()->set_start_monitoring_on_launch(false);
  EXPECT_TRUE(zr::daemon_main::starts_paused(paused));
  Config running;
  running.mutable_general()->set_start_monitoring_on_launch(true);
  EXPECT_FALSE(zr::daemon_main::starts_paused(running));
  // The shipped defaults start monitoring.
  EXPECT_FALSE(zr::daemon_main::starts_paused(zr::store::default_config()));
}

}  // namespace
