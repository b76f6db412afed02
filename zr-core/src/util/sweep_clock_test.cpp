#include "util/sweep_clock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace {

using zr::util::ClockReading;
using zr::util::SweepClock;

constexpr uint64_t kMin = 60'000;
constexpr uint64_t kDay = 1440 * kMin;
constexpr uint64_t kT0 = 1'800'000'000'000;  // wall time at start

// A running service: `t` minutes elapsed, the wall clock `shift` ahead.
ClockReading at(uint64_t minutes, int64_t shift = 0) {
  return {static_cast<uint64_t>(static_cast<int64_t>(kT0 + minutes * kMin) + shift),
          1000 + minutes * kMin};
}

TEST(SweepClock, FollowsTheWallClockWhileBothAgree) {
  SweepClock clock(at(0));
  for (uint64_t m : {5, 10, 600}) {
    auto r = clock.at(at(m, 30'000));  // half a minute of drift is no step
    EXPECT_EQ(r.sweep_ms, at(m, 30'000).wall_ms);
    EXPECT_FALSE(r.new_step_ms);
  }
}

// The step the issue reported: three days ahead while running. The sweep's
// time goes on by elapsed time, the step is reported once, and once the
// wall clock is set right again it is followed as before.
TEST(SweepClock, AStepWhileRunningIsSweptByElapsedTimeAndReportedOnce) {
  struct Row {
    uint64_t minute;
    int64_t shift;
    uint64_t sweep;
    bool reported;
  } rows[] = {
      {5, 0, at(5).wall_ms, false},
      {10, 3 * kDay, at(10).wall_ms, true},   // stepped ahead
      {15, 3 * kDay, at(15).wall_ms, false},  // still apart: no second line
      {20, 0, at(20).wall_ms, false},         // set right again
      {25, -2 * static_cast<int64_t>(kDay), at(25, -2 * static_cast<int64_t>(kDay)).wall_ms,
       true},  // back: the earlier
  };
  SweepClock clock(at(0));
  for (const Row& r : rows) {
    SCOPED_TRACE(r.minute);
    auto got = clock.at(at(r.minute, r.shift));
    EXPECT_EQ(got.sweep_ms, r.sweep);
    EXPECT_EQ(got.new_step_ms.has_value(), r.reported);
  }
}

// Restarted in the same boot with the clock ahead: the earlier run's trusted
// pair carries the time line on, and the first reading reports the step.
// Without an earlier pair (a new boot) the wall clock is all there is.
TEST(SweepClock, ARestartInTheSameBootKeepsTheTimeLine) {
  SweepClock before(at(0));
  before.at(at(30));
  const ClockReading saved = before.trusted();

  SweepClock restarted(at(40, 3 * kDay), saved);
  auto first = restarted.at(at(40, 3 * kDay));
  EXPECT_EQ(first.sweep_ms, at(40).wall_ms);
  ASSERT_TRUE(first.new_step_ms);
  EXPECT_EQ(*first.new_step_ms, static_cast<int64_t>(3 * kDay));
  EXPECT_FALSE(restarted.at(at(45, 3 * kDay)).new_step_ms);

  SweepClock rebooted(at(40, 3 * kDay));
  EXPECT_EQ(rebooted.at(at(40, 3 * kDay)).sweep_ms, at(40, 3 * kDay).wall_ms);
}

TEST(SweepClock, TheTrustedPairRoundTripsOnlyWithinOneBoot) {
  char dir[] = "/tmp/sweep_clock_testXXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::filesystem::path file = std::filesystem::path(dir) / "zr.clock";
  EXPECT_FALSE(zr::util::load_trusted_reading(file));
  zr::util::save_trusted_reading(file, {kT0, 1234});
  auto back = zr::util::load_trusted_reading(file);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->wall_ms, kT0);
  EXPECT_EQ(back->elapsed_ms, 1234u);
  std::ofstream(file) << "another-boot 1234 " << kT0 << "\n";
  EXPECT_FALSE(zr::util::load_trusted_reading(file));
  std::filesystem::remove_all(dir);
}

TEST(SweepClock, TheLineSaysHowFarAndWhichWay) {
  EXPECT_EQ(zr::util::clock_step_line(3 * kDay + 90 * kMin),
            "[zr-daemon] wall clock moved 3d 1h 30m ahead of elapsed time; history is swept by the "
            "earlier of the "
            "two until the clocks agree or the next boot");
  EXPECT_NE(zr::util::clock_step_line(-static_cast<int64_t>(2 * kMin)).find("0h 2m behind"),
            std::string::npos);
}

}  // namespace
