/*
 * Checks the grading arithmetic through its public entry points: picking a percentile, turning
 * measured figures into a scored Result, and reducing raw samples to those figures. The MakeResult
 * rows also pass each Result on to title and accent, so a moved score boundary shows up in the
 * text and colour as well as in the number. The Measured tests cover the step before that, where
 * status snapshots and echoes reach the same struct by different rules for loss and jitter.
 */
#include "core/readiness/grading.h"

#include <gtest/gtest.h>

#include "core/readiness/presentation.h"

namespace app::readiness {
namespace {

// Three equal values make the percentile independent of its index: with n = 3 the median takes
// index round(1) = 1 and the p95 index round(1.9) = 2, and both hold the number passed in. A row
// can therefore state its median and p95 directly.
Measured figures(double idleMedian, double loadedP95, double loss = 0, double jitter = 0) {
  Measured m;
  m.idle = {idleMedian, idleMedian, idleMedian};
  m.underLoad = {loadedP95, loadedP95, loadedP95};
  m.maxLossPct = loss;
  m.maxJitterMs = jitter;
  return m;
}

TEST(Percentile, IndexRoundsHalvesAwayFromZero) {
  std::vector<double> twelve, twenty;
  for (int i = 1; i <= 12; ++i) twelve.push_back(i);
  for (int i = 1; i <= 20; ++i) twenty.push_back(i);
  // An empty list has no element to index, so it gives 0.
  EXPECT_EQ(percentile({}, 0.5), 0);
  EXPECT_EQ(percentile({7}, 0.95), 7);
  EXPECT_EQ(percentile(twelve, 0.5), 7);    // index round(5.5) = 6: the 7th smallest
  EXPECT_EQ(percentile(twenty, 0.95), 19);  // index round(18.05) = 18: the 19th
  // This tie tells the rounding rules apart: 5.5 goes to 6 under half-to-even as well, but 0.5
  // would go to 0 there and pick 1 instead of 2.
  EXPECT_EQ(percentile({1, 2}, 0.5), 2);    // round(0.5) = 1
  EXPECT_EQ(percentile(twenty, 1.0), 20);
  EXPECT_EQ(percentile(twenty, 0.0), 1);
}

// The expected scores fit a start of 100, less half a point per ms of rise, 5 points per percent
// of loss, half a point per ms of jitter above 15, and a flat 20 for a control down. The first
// row: 70 − 20 = 50 ms costs 25 and leaves 75. A rise of 180 ms costs 45 rather than 90: 100 − 45
// − 15 for 3 % loss is 40.
TEST(MakeResult, EdgeCases) {
  struct Row {
    const char* name;
    Measured m;
    bool controlsDown;
    int score;
    double increase;
    std::string_view recommendation;
    std::string_view title;
    present::Token accent;
  };
  const Row rows[] = {
      {"idle 20, p95 70: increase 50", figures(20, 70, 0, 10), false, 75, 50,
       kSomeRiseRecommendation, "Playable with risk", present::Token::amber},
      {"84.5 rounds to 85", figures(20, 51, 0, 0), false, 85, 31, kControlledRecommendation,
       "Ready to play", present::Token::green},
      {"64.5 rounds to 65", figures(20, 91, 0, 0), false, 65, 71, kSomeRiseRecommendation,
       "Playable with risk", present::Token::amber},
      {"increase exactly 35", figures(20, 55), false, 83, 35, kSomeRiseRecommendation,
       "Playable with risk", present::Token::amber},
      {"increase exactly 80", figures(20, 100), false, 60, 80, kSharpRiseRecommendation,
       "Fix this first", present::Token::redSoft},
      {"loss exactly 2", figures(20, 20, 2), false, 90, 0, kLossRecommendation, "Ready to play",
       present::Token::green},
      {"loss wins over a sharp rise", figures(20, 200, 3), false, 40, 180, kLossRecommendation,
       "Fix this first", present::Token::redSoft},
      {"p95 below the median: no rise", figures(40, 30), false, 100, 0,
       kControlledRecommendation, "Ready to play", present::Token::green},
      {"jitter 45 deducts 15", figures(20, 20, 0, 45), false, 85, 0, kControlledRecommendation,
       "Ready to play", present::Token::green},
      {"jitter 16 deducts 0.5", figures(20, 20, 0, 16), false, 100, 0,
       kControlledRecommendation, "Ready to play", present::Token::green},
      {"jitter 15 deducts nothing", figures(20, 20, 0, 15), false, 100, 0,
       kControlledRecommendation, "Ready to play", present::Token::green},
      {"a control down deducts 20", figures(20, 20), true, 80, 0, kControlledRecommendation,
       "Playable with risk", present::Token::amber},
      {"115 in deductions stay at 0", figures(10, 200, 10, 60), true, 0, 190,
       kLossRecommendation, "Fix this first", present::Token::redSoft},
  };
  for (const auto& r : rows) {
    // The byte count and the sampling kind are the same for each row because no expectation below
    // reads them; CarriesTheFigures covers both.
    Result res = makeResult(r.m, 24'000'000, r.controlsDown, Sampling::echoes);
    EXPECT_EQ(res.score, r.score) << r.name;
    EXPECT_DOUBLE_EQ(res.increaseMs, r.increase) << r.name;
    EXPECT_EQ(res.recommendation, r.recommendation) << r.name;
    EXPECT_EQ(title(Phase::complete, res), r.title) << r.name;
    EXPECT_EQ(accent(Phase::complete, res), r.accent) << r.name;
  }
}

TEST(MakeResult, CarriesTheFigures) {
  Measured m;
  // Twelve values put the median at index round(5.5) = 6, which is 16; the twenty loaded ones put
  // the p95 at index 18, which is 119. The increase is then 103.
  m.idle = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
  for (int i = 1; i <= 20; ++i) m.underLoad.push_back(100 + i);
  m.maxLossPct = 1.5;
  Result r = makeResult(m, 23'456'789, false, Sampling::status);
  EXPECT_EQ(r.baselineMs, 16);
  EXPECT_EQ(r.loadedP95Ms, 119);
  EXPECT_EQ(r.increaseMs, 103);
  EXPECT_DOUBLE_EQ(r.downloadedMB, 23.456789);
  EXPECT_EQ(r.lossPct, 1.5);
  EXPECT_EQ(r.sampling, Sampling::status);
}

TEST(Measured, StatusSnapshotsTakeTheLargestLossAndJitterUnderLoad) {
  std::vector<Sample> baseline = {{20, 50, 9}, {std::nullopt, 0, 0}, {10, 0, 0}};
  // The second snapshot has no latency yet holds both maxima, 12 ms of jitter and 1.5 % loss, so a
  // snapshot without a latency must still count for these two.
  std::vector<Sample> loaded = {{30, 4, 0.5}, {std::nullopt, 12, 1.5}, {25, 7, 1}};
  Measured m = measuredFromStatus(baseline, loaded);
  EXPECT_EQ(m.idle, (std::vector<double>{10, 20}));
  EXPECT_EQ(m.underLoad, (std::vector<double>{25, 30}));
  EXPECT_EQ(m.maxLossPct, 1.5);  // the baseline's 9 % does not count
  EXPECT_EQ(m.maxJitterMs, 12);
}

TEST(Measured, EchoesCountLostLoadedRepliesAndSuccessiveDifferences) {
  std::vector<Sample> baseline = {{20}, {std::nullopt}, {22}};
  // 5 loaded echoes, one lost: 20 % loss; differences |40−30|, |35−40|
  // (the lost one is skipped), |55−35| → mean 35 / 3.
  std::vector<Sample> loaded = {{30}, {40}, {std::nullopt}, {35}, {55}};
  Measured m = measuredFromEchoes(baseline, loaded);
  // The lost baseline echo is dropped here and leaves the loss alone: counting both phases would
  // give 2 of 8, or 25 %, instead of 20 %.
  EXPECT_EQ(m.idle, (std::vector<double>{20, 22}));
  // The latencies come out sorted, but jitter needs the order of arrival: differences over this
  // sorted list would average 25 / 3, not 35 / 3.
  EXPECT_EQ(m.underLoad, (std::vector<double>{30, 35, 40, 55}));
  EXPECT_NEAR(m.maxLossPct, 20, 1e-4);
  EXPECT_NEAR(m.maxJitterMs, 35.0 / 3, 1e-4);

  // With no reply there is no pair to compare, so jitter is 0 while loss is 2 of 2.
  Measured none = measuredFromEchoes({}, {{std::nullopt}, {std::nullopt}});
  EXPECT_EQ(none.maxLossPct, 100);
  EXPECT_EQ(none.maxJitterMs, 0);
}

}  // namespace
}  // namespace app::readiness
