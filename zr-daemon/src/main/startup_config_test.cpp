/*
 * Checks the start-up rules against protobuf messages built in memory, without a stored
 * configuration or a running engine. The interval and retention tables put values below, on and
 * above the limits, and tell an absent section from one that holds zero. The threshold test reuses
 * one message across steps, so its later expectations depend on the fields set earlier.
 */
#include "main/startup_config.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "korvanelle/v1/korvanelle.pb.h"

namespace {

using korvanelle::v1::Config;

// mutable_monitoring() creates the section, so with_interval(0) tests a present section holding
// zero, while a bare Config() tests the absent one.
Config with_interval(uint32_t ms) {
  Config c;
  c.mutable_monitoring()->set_interval_ms(ms);
  return c;
}

Config with_retention(uint32_t hours) {
  Config c;
  c.mutable_logs()->set_retention_hours(hours);
  return c;
}

TEST(StartupConfig, IntervalIsDefaultedAndClamped) {
  struct Case {
    const char* name;
    Config config;
    uint64_t ms;
  } cases[] = {
      {"no section", Config(), 200},     {"zero", with_interval(0), 200},
      {"below floor", with_interval(50), 100}, {"floor", with_interval(100), 100},
      {"inside", with_interval(250), 250},     {"ceiling", with_interval(10'000), 10'000},
      {"above ceiling", with_interval(20'000), 10'000},
  };
  for (const auto& c : cases) EXPECT_EQ(daemon_main::interval_ms_from(c.config), c.ms) << c.name;
}

TEST(StartupConfig, RetentionIsDefaultedAndCappedInHours) {
  struct Case {
    const char* name;
    Config config;
    uint64_t hours;
  } cases[] = {
      {"no section", Config(), 2},        {"zero", with_retention(0), 2},
      {"one", with_retention(1), 1},      {"two days", with_retention(48), 48},
      {"a week", with_retention(168), 168}, {"above a week", with_retention(500), 168},
      {"huge", with_retention(4'000'000'000u), 168},
  };
  for (const auto& c : cases) {
    // c.hours is the expected value after the cap, so the 4,000,000,000-hour case still expects
    // 168 * 3,600,000 = 604,800,000 ms.
    EXPECT_EQ(daemon_main::retention_ms_from(c.config), c.hours * 3'600'000) << c.name;
  }
}

TEST(StartupConfig, EachThresholdReplacesItsDefaultOnlyWhenPositive) {
  Config c;
  auto* m = c.mutable_monitoring();
  // One valid value sits between a zero and a negative one, which shows that each field falls back
  // on its own.
  m->set_loss_threshold_pct(0.0f);
  m->set_latency_threshold_ms(80.5f);
  m->set_jitter_threshold_ms(-3.0f);
  auto t = daemon_main::thresholds_from(c);
  EXPECT_EQ(t.loss_pct, 2.0f);
  EXPECT_EQ(t.latency_ms, 80.5f);
  EXPECT_EQ(t.jitter_ms, 30.0f);

  // NaN compares false with everything, so it must leave the 2.0 default alone. m still points
  // into c, so this changes the same message.
  m->set_loss_threshold_pct(std::numeric_limits<float>::quiet_NaN());
  m->set_jitter_threshold_ms(12.0f);
  t = daemon_main::thresholds_from(c);
  EXPECT_EQ(t.loss_pct, 2.0f);
  EXPECT_EQ(t.jitter_ms, 12.0f);

  t = daemon_main::thresholds_from(Config());
  EXPECT_EQ(daemon_main::thresholds_line(t),
            "[zr-daemon] thresholds: loss=2% latency=150ms jitter=30ms");
}

TEST(StartupConfig, NumbersPrintInTheirShortestDecimalForm) {
  struct Case {
    float v;
    const char* s;
  } cases[] = {
      {2.0f, "2"},   {2.5f, "2.5"},     {150.0f, "150"},   {0.1f, "0.1"},
      {1e6f, "1000000"}, {0.0001f, "0.0001"}, {33.333f, "33.333"},
  };
  // 1e6f and 0.0001f guard the fixed format: to_chars without a format would pick the shorter
  // exponent form for both.
  for (const auto& c : cases) EXPECT_EQ(daemon_main::shortest_decimal(c.v), c.s);
}

TEST(StartupConfig, OnlyAGeneralSectionSayingSoStartsPaused) {
  Config none;
  EXPECT_FALSE(daemon_main::starts_paused(none));
  Config paused;
  // Even setting the flag to false creates the general section, and that presence is what
  // separates this case from the empty message above.
  paused.mutable_general()->set_start_monitoring_on_launch(false);
  EXPECT_TRUE(daemon_main::starts_paused(paused));
  Config running;
  running.mutable_general()->set_start_monitoring_on_launch(true);
  EXPECT_FALSE(daemon_main::starts_paused(running));
}

}  // namespace
