/*
 * Checks the ring's share with a table of summaries: inside the range, at and past both ends, and
 * without enough data.
 */
#include "core/present/session/score.h"

#include <gtest/gtest.h>

namespace app::present::session {
namespace {

TEST(SessionScore, RingFractionOnlyWithEnoughData) {
  struct Row {
    bool enough;
    int64_t score;
    double fraction;
  };
  const Row rows[] = {{true, 75, 0.75}, {true, 100, 1},   {true, 0, 0},
                      {false, 75, 0},   {true, 130, 1},   {true, -5, 0}};
  for (const auto& r : rows) {
    SessionSummary s;
    s.enoughData = r.enough;
    s.score = r.score;
    // The streamed pair tells which row failed, since all rows share this one expectation.
    EXPECT_DOUBLE_EQ(ringFraction(s), r.fraction) << r.enough << " " << r.score;
  }
}

}  // namespace
}  // namespace app::present::session
