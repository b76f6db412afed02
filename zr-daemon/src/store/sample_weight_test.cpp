/*
 * Feeds hand-written rows through a Weigher and compares each row and weight that comes out, in
 * order, with the expected list. A second test checks the averages of SampleSums against sums
 * small enough to do by hand. No database is involved: the raw times just outside the span are
 * passed in as plain values.
 */
#include "store/sample_weight.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zr::store {
namespace {

struct Row {
  int64_t ts;
  // Lets a case list raw samples as {ts} alone; only minute rows spell out false.
  bool raw = true;
};

// The rows in the order the weigher hands them on, each with its weight.
std::vector<std::pair<int64_t, int64_t>> weigh(const std::vector<Row>& rows,
                                               std::optional<int64_t> before,
                                               std::optional<int64_t> after) {
  std::vector<std::pair<int64_t, int64_t>> out;
  Weigher<int64_t> w(before);
  // The time doubles as the row itself, so the output shows order as well as weight.
  auto pass = [&](int64_t&& ts, int64_t weight) { out.emplace_back(ts, weight); };
  for (const Row& r : rows) {
    if (r.raw) {
      w.raw(r.ts, r.ts, pass);
    } else {
      w.minute(r.ts, pass);
    }
  }
  // Without this call a raw sample still waiting for its weight, such as the lone one at 60'000,
  // would never come out.
  w.finish([&] { return after; }, pass);
  return out;
}

TEST(Weigher, EachRowStandsForTheTimeTheRuleGivesIt) {
  const struct {
    std::string name;
    std::vector<Row> rows;
    std::optional<int64_t> before, after;
    std::vector<std::pair<int64_t, int64_t>> want;
  } cases[] = {
      {"evenly spaced, the first ever stands for the interval after it",
       {{0}, {200}, {400}},
       std::nullopt,
       std::nullopt,
       {{0, 200}, {200, 200}, {400, 200}}},
      {"faster while the network is not healthy",
       {{1'000}, {1'200}, {1'300}, {1'400}, {1'600}},
       800,
       std::nullopt,
       {{1'000, 200}, {1'200, 200}, {1'300, 100}, {1'400, 100}, {1'600, 200}}},
      {"after a pause, the interval after it",
       {{60'000}, {60'200}},
       0,
       std::nullopt,
       {{60'000, 200}, {60'200, 200}}},
      {"after a pause, the next sample beyond the span", {{60'000}}, 0, 60'150, {{60'000, 150}}},
      {"alone, the longest probe interval", {{60'000}}, 0, 90'000, {{60'000, kMaxSampleWeightMs}}},
      {"samples of one time share their weight",
       {{0}, {200}, {200}, {400}},
       std::nullopt,
       std::nullopt,
       {{0, 200}, {200, 200}, {200, 200}, {400, 200}}},
      {"a minute row stands for its minute and keeps its place",
       {{0}, {30'000, false}, {50'000}, {50'100}},
       std::nullopt,
       std::nullopt,
       {{0, kMaxSampleWeightMs}, {30'000, kMinuteRowWeightMs}, {50'000, 100}, {50'100, 100}}},
  };
  // In the last case the minute row is held behind the sample at 0. The sample at 50'000 is over
  // 10'000 later, so 0 gets the maximum and both go out; 50'000 then waits for 50'100 and gets
  // 100.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(weigh(c.rows, c.before, c.after), c.want);
  }
}

TEST(SampleSums, LatencyAndJitterAverageOnlyRowsWithAReply) {
  SampleSums s;
  s.add({0, 20.0f, 4.0f, 0.0f}, 300);
  s.add({1, 0.0f, 0.0f, 100.0f}, 100);  // lost: no latency, no jitter
  s.add({2, 40.0f, 8.0f, 0.0f}, 100);
  // (20 x 300 + 40 x 100) / 400 = 25: the lost row's 100 ms is left out of the divisor. Loss does
  // count it: 100 x 100 / 500 = 20.
  EXPECT_FLOAT_EQ(s.avg_latency(), 25.0f);
  EXPECT_FLOAT_EQ(s.avg_jitter(), 5.0f);
  EXPECT_FLOAT_EQ(s.avg_loss(), 20.0f);
  EXPECT_EQ(s.samples, 3);
  EXPECT_EQ(s.weight_ms, 500);
  EXPECT_EQ(SampleSums{}.avg_latency(), 0.0f);
  EXPECT_EQ(SampleSums{}.avg_loss(), 0.0f);
}

}  // namespace
}  // namespace zr::store
