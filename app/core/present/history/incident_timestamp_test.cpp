/*
 * Pins the incident time texts at the values where their form changes. The current moment and the
 * zone are passed in, so the results do not depend on when or where the tests run.
 */
#include "core/present/history/incident_timestamp.h"

#include <gtest/gtest.h>

#include "core/present/fake_time_text.h"

namespace app::present::history {
namespace {

TEST(IncidentTimestamp, Duration) {
  // 59,949 ms rounds down to 59.9, while 59,999 rounds up to 60.0 but stays in the seconds form.
  // There are no hours: 3,725 s is 62 minutes and 5 seconds.
  const std::pair<uint64_t, const char*> rows[] = {
      {0, "0 ms"},          {999, "999 ms"},         {1'000, "1.0 s"},
      {4'200, "4.2 s"},     {59'949, "59.9 s"},      {59'999, "60.0 s"},
      {60'000, "1m 0s"},    {119'999, "1m 59s"},     {3'725'000, "62m 5s"},
  };
  for (const auto& [ms, want] : rows) EXPECT_EQ(IncidentTimestamp::duration(ms), want) << ms;
}

TEST(IncidentTimestamp, DayAgainstAnInjectedToday) {
  const uint64_t now = 1'709'856'000'000 + 30'000;  // 2024-03-08 00:00:30 UTC
  // The offset is in minutes, so -300 is five hours west of UTC.
  const testing::FakeTimeText utc, newYork(-300);
  struct Row {
    uint64_t ms;
    const TimeText* tt;
    const char* want;
  };
  // In the western zone now is 19:00:30 on the 7th, so local midnight lies 19 hours and 30 seconds
  // back, and one millisecond more is "Yesterday".
  const Row rows[] = {
      {now, &utc, "Today"},
      {now - 30'000, &utc, "Today"},               // midnight
      {now - 30'001, &utc, "Yesterday"},           // 23:59:59.999 the day before
      {now - 86'400'000 - 30'000, &utc, "Yesterday"},
      {now - 86'400'000 - 30'001, &utc, "Mar 6"},
      {now - 40 * 86'400'000ULL, &utc, "Jan 28"},
      // Five hours west it is still the 7th: one minute ago is "Today".
      {now - 60'000, &newYork, "Today"},
      {now - 19 * 3'600'000ULL - 30'000, &newYork, "Today"},
      {now - 19 * 3'600'000ULL - 30'001, &newYork, "Yesterday"},
  };
  for (const auto& r : rows) EXPECT_EQ(IncidentTimestamp::day(r.ms, now, *r.tt), r.want) << r.ms;
}

TEST(IncidentTimestamp, ClockAndExact) {
  const testing::FakeTimeText utc;
  const uint64_t t = 1'709'845'495'123;
  EXPECT_EQ(IncidentTimestamp::clock(t, utc), "21:04:55");
  EXPECT_EQ(IncidentTimestamp::exact(t, utc), "2024-03-07 21:04:55.123 UTC");
}

}  // namespace
}  // namespace app::present::history
