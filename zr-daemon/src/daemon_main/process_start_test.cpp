/*
 * Checks the parsers on fixed text, then the whole path through /proc on a forked child whose
 * start is bracketed by two clock readings.
 */
#include "daemon_main/process_start.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "util/clock.h"

namespace zr::daemon_main {
namespace {

TEST(ProcessStart, ReadsTheStartTicksAfterTheCommandName) {
  struct Case {
    const char* name;
    const char* line;
    std::optional<uint64_t> ticks;
  } cases[] = {
      {"plain", "4242 (Korvanelle) S 1 4242 4242 0 -1 4194560 1 0 0 0 2 1 0 0 20 0 4 0 987654 1000 10",
       987654},
      {"name with blanks and parentheses",
       "77 (a) b (c) R 1 77 77 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 31337 0 0\n", 31337},
      {"cut short", "77 (x) R 1 2 3", std::nullopt},
      {"no name", "77 x R", std::nullopt},
      {"not a number", "77 (x) R 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 soon 0", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(start_ticks(c.line), c.ticks) << c.name;
  EXPECT_EQ(boot_time_s("cpu  1 2 3\nbtime 1700000000\nprocesses 9\n"), 1'700'000'000);
  EXPECT_EQ(boot_time_s("cpu  1 2 3\n"), std::nullopt);
}

TEST(ProcessStart, AChildStartsBetweenTheMomentsAroundItsFork) {
  const int64_t before = static_cast<int64_t>(util::epoch_ms());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child just sleeps until it is killed, so its /proc entry is there to read, and it never
  // returns into the test runner.
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  const int64_t after = static_cast<int64_t>(util::epoch_ms());
  // Has to come before the kill and the wait, because a reaped child has no /proc entry any more.
  const auto started = process_start_ms(child);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // Asserted only after the child is reaped: a failing ASSERT leaves the test at once and would
  // otherwise leave the child paused.
  ASSERT_TRUE(started.has_value());
  // Never later than the real start; earlier by less than the boot time's
  // rounding to a second (and a clock tick).
  EXPECT_LE(*started, after);
  EXPECT_GT(*started, before - 1'100);
  EXPECT_EQ(process_start_ms(child, "/nonexistent"), std::nullopt);
}

}  // namespace
}  // namespace zr::daemon_main
