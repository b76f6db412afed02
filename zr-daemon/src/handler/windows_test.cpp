/*
 * Checks the window and point limits with plain values and no store. The calls run while the table
 * is being built, and the loop then compares each result with its expected figure.
 */
#include "handler/windows.h"

#include <gtest/gtest.h>

namespace zr::handler {
namespace {

constexpr uint64_t h = kHourMs;

// The huge cases use 4,000,000,000 hours, which still fits uint32_t. As milliseconds that is
// 1.44e16, which the cap then brings down to 168 h, or 604,800,000.
TEST(QueryWindows, DefaultsAndRetentionCaps) {
  struct Case {
    const char* what;
    uint64_t got;
    uint64_t want;
  } cases[] = {
      {"recent default, 2h retention", recent_window_ms(0, 2 * h), 7'200'000},
      {"recent default, 1h retention", recent_window_ms(0, 1 * h), 3'600'000},
      {"recent long window capped", recent_window_ms(86'400'000, 2 * h), 7'200'000},
      {"recent short window kept", recent_window_ms(60'000, 2 * h), 60'000},
      {"incidents default is retention", incidents_window_ms(0, 48 * h), 48 * h},
      {"incidents window not capped", incidents_window_ms(86'400'000, 2 * h), 86'400'000},
      {"incidents minute", incidents_window_ms(60'000, 2 * h), 60'000},
      {"report default capped at 2h", report_window_ms(0, 2 * h), 7'200'000},
      {"report default under 48h", report_window_ms(0, 48 * h), 86'400'000},
      {"report 168h under 2h", report_window_ms(168, 2 * h), 7'200'000},
      {"report 24h under 168h", report_window_ms(24, 168 * h), 24 * h},
      {"sessions default is retention", sessions_window_ms(0, 2 * h), 2 * h},
      {"sessions 100h under 2h", sessions_window_ms(100, 2 * h), 7'200'000},
      {"sessions 1h under 2h", sessions_window_ms(1, 2 * h), 1 * h},
      {"sessions huge no overflow", sessions_window_ms(4'000'000'000u, 168 * h), 168 * h},
      {"report huge no overflow", report_window_ms(4'000'000'000u, 168 * h), 168 * h},
  };
  // EXPECT lets the loop go on after a mismatch, and the label names the row that failed.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
  EXPECT_EQ(recent_max_points(0), 500u);
  EXPECT_EQ(recent_max_points(7), 7u);
  // The limit itself passes unchanged; larger requests are cut to it, not refused.
  EXPECT_EQ(recent_max_points(100'000), 100'000u);
  EXPECT_EQ(recent_max_points(4'000'000'000u), 100'000u);
}

}  // namespace
}  // namespace zr::handler
