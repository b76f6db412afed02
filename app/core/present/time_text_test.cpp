/*
 * Pins the calendar arithmetic to known days and to its own inverse, then checks the fake
 * formatter that gives table tests a fixed zone.
 */
#include "core/present/time_text.h"

#include <gtest/gtest.h>

#include "core/present/fake_time_text.h"

namespace app::present {
namespace {

TEST(CivilDays, RoundTripAndKnownDays) {
  const std::pair<CivilDay, int64_t> rows[] = {
      {{1970, 1, 1}, 0},        {{1969, 12, 31}, -1},    {{2000, 3, 1}, 11017},
      {{2024, 2, 29}, 19782},   {{2024, 3, 1}, 19783},   {{2100, 3, 1}, 47541},
  };
  for (const auto& [day, days] : rows) {
    EXPECT_EQ(daysFromCivil(day), days) << isoDate(day);
    EXPECT_EQ(civilFromDays(days), day) << days;
  }
  // The range covers almost eleven 400-year eras. Days below -719468 reach the branch of
  // civilFromDays that rounds negative eras down.
  for (int64_t d = -800'000; d < 800'000; d += 997) ASSERT_EQ(daysFromCivil(civilFromDays(d)), d);
}

TEST(CivilDays, UtcDayAndIsoDate) {
  EXPECT_EQ(isoDate(utcDay(0)), "1970-01-01");
  // One millisecond later the division by 86,400,000 moves from 19782 to 19783, the next day.
  EXPECT_EQ(isoDate(utcDay(1'709'251'199'999)), "2024-02-29");  // last millisecond of the day
  EXPECT_EQ(isoDate(utcDay(1'709'251'200'000)), "2024-03-01");
  EXPECT_EQ(isoDate({987, 7, 4}), "0987-07-04");
}

TEST(FakeTimeText, PatternsInAFixedOffset) {
  testing::FakeTimeText utc, berlin(120);
  const uint64_t t = 1'709'845'495'123;  // 2024-03-07 21:04:55.123 UTC, a Thursday
  EXPECT_EQ(utc.pattern(t, "yyyy-MM-dd HH:mm:ss.SSS zzz"), "2024-03-07 21:04:55.123 UTC");
  EXPECT_EQ(utc.pattern(t, "EEE HH:mm"), "Thu 21:04");
  // Quoted letters in a Unicode date pattern are literal text, not fields.
  EXPECT_EQ(utc.pattern(t, "MMM d 'at' HH.mm"), "Mar 7 at 21.04");
  EXPECT_EQ(berlin.pattern(t, "yyyy-MM-dd HH:mm zzz"), "2024-03-07 23:04 UTC+2");
  // One hour on it is 22:04 UTC on the 7th, but 00:04 on the 8th at the offset of 120 minutes.
  EXPECT_EQ(berlin.localDay(t + 3'600'000), (CivilDay{2024, 3, 8}));
}

}  // namespace
}  // namespace app::present
