/*
 * Checks the conversion on fixed timespec values, then the live clock against a lower bound that
 * lies in September 2020.
 */
#include "util/clock.h"

#include <gtest/gtest.h>

TEST(EpochMs, TruncatesAndClampsBeforeEpoch) {
  struct {
    timespec ts;
    uint64_t expected;
  } cases[] = {
      {{0, 0}, 0},
      {{1, 999'999'999}, 1999},
      {{-1, 500'000'000}, 0},
      {{1'700'000'000, 123'456'789}, 1'700'000'000'123ull},
  };
  for (const auto& c : cases) EXPECT_EQ(zr::util::epoch_ms_from(c.ts), c.expected);
  EXPECT_GT(zr::util::epoch_ms(), 1'600'000'000'000ull);
}
