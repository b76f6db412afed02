/*
 * Checks the bar count, the height scale, the layout and the colours of the chart, mostly by
 * running samples through the public functions in the order a painter would. Expected numbers are
 * worked out by hand from the fixed geometry: bars 8 wide, gaps of 3 and a least height of 7.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/present/shell/sparkline.h"

namespace app::present::shell {
namespace {

using State = ConnectionState;

// Timestamps rise from 1000 in steps of one, so a bar's id tells which sample it came from.
std::vector<Sample> samples(std::size_t count, double value = 90) {
  std::vector<Sample> out;
  for (std::size_t i = 0; i < count; ++i) out.push_back(Sample{1000 + i, value, State::healthy});
  return out;
}

TEST(Sparkline, BarCountForWidthsAndSampleCounts) {
  struct Row {
    double width;
    std::size_t samples;
    std::size_t bars;
  };
  // 41 and 40 sit on either side of a boundary: 44 / 11 is exactly 4, while 43 / 11 is cut to 3.
  // For 292 the sum is 295 / 11, cut to 26.
  const Row rows[] = {
      {300, 0, 0},    {300, 1, 0},  // fewer than 2 samples: nothing
      {300, 2, 2},    {300, 27, 27}, {300, 100, 27},  // 303 / 11 → 27
      {292, 2000, 26},                                 // the popover's inset width
      {20, 100, 2},   {0, 100, 2},   {-50, 100, 2},   // always room for two
      {30, 100, 3},   {41, 100, 4},  {40, 100, 3},
      {std::numeric_limits<double>::infinity(), 500, 500},  // unbounded: every sample
      {std::numeric_limits<double>::quiet_NaN(), 7, 7},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.width) + " wide, " + std::to_string(r.samples) + " samples");
    auto in = samples(r.samples);
    auto bars = sparklineBars(std::span<const Sample>(in), r.width, 36);
    ASSERT_EQ(bars.size(), r.bars);
    // The tail is drawn, oldest first.
    if (!bars.empty()) {
      EXPECT_EQ(bars.back().id, in.back().ts);
      // Together with the count, the first and last ids show that the bars come from the end of
      // the input and not its start.
      EXPECT_EQ(bars.front().id, in[in.size() - r.bars].ts);
    }
  }
  std::deque<Sample> buffer(100, Sample{5, 10, State::degraded});
  // Only the newest sample gets a different timestamp, so finding 77 in the last bar proves that
  // the deque overload also reaches the end.
  buffer.back().ts = 77;
  auto fromDeque = sparklineBars(buffer, 300, 36);
  ASSERT_EQ(fromDeque.size(), 27u);
  EXPECT_EQ(fromDeque.back().id, 77u);
  EXPECT_EQ(fromDeque.back().state, State::degraded);
}

TEST(Sparkline, HeightsOnTheFixedScale) {
  struct Row {
    double value, height, want;
  };
  // At height 40 the usable height is 34, so 90 ms gives 7 + 0.5 × 27 = 20.5. At height 10 it
  // would be 4 and is raised to 7, which leaves no range to scale over.
  const Row rows[] = {
      {90, 40, 20.5},  {0, 40, 7},    {-12, 40, 7},  {180, 40, 34}, {500, 40, 34},
      {45, 36, 12.75},  // usable 30: 7 + 0.25 × 23
      {90, 10, 7},     {500, 10, 7},  // too short: every bar is the minimum
      {std::numeric_limits<double>::quiet_NaN(), 40, 7},
      {std::numeric_limits<double>::infinity(), 40, 34},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.value) + " ms at height " + std::to_string(r.height));
    // A single sample draws nothing, so a filler comes first and the value under test is read from
    // the second bar.
    std::vector<Sample> in{{1, 0, State::healthy}, {2, r.value, State::healthy}};
    EXPECT_DOUBLE_EQ(sparklineBars(std::span<const Sample>(in), 300, r.height)[1].height, r.want);
  }
  EXPECT_DOUBLE_EQ(usableHeight(std::numeric_limits<double>::infinity()), 7);
}

TEST(Sparkline, RowIsCentredAndBarsGrowEquallyUpAndDown) {
  std::vector<Sample> in{{1, 0, State::healthy}, {2, 180, State::healthy}, {3, 90, State::healthy}};
  auto bars = sparklineBars(std::span<const Sample>(in), 100, 40);
  auto rects = sparklineRects(bars, 100, 40);
  ASSERT_EQ(rects.size(), 3u);
  // 3 bars × 8 + 2 gaps × 3 = 30 wide, centred in 100.
  EXPECT_DOUBLE_EQ(rects[0].x, 35);
  EXPECT_DOUBLE_EQ(rects[1].x, 46);
  EXPECT_DOUBLE_EQ(rects[2].x, 57);
  EXPECT_DOUBLE_EQ(rects[0].width, 8);
  EXPECT_EQ(rects[0], (BarRect{35, 16.5, 8, 7}));
  // The full bar is 34 high around the middle at 20, so it starts at 20 - 17 = 3, which leaves the
  // vertical padding free above and below.
  EXPECT_EQ(rects[1], (BarRect{46, 3, 8, 34}));
  EXPECT_DOUBLE_EQ(rects[2].y + rects[2].height / 2, 20);
  EXPECT_TRUE(sparklineRects({}, 100, 40).empty());
}

TEST(Sparkline, MulticolourPaintsEachBarByItsOwnState) {
  Paint blue{Token::accent, 1};
  const std::pair<State, Token> rows[] = {
      {State::healthy, Token::green}, {State::degraded, Token::amber}, {State::incident, Token::red}};
  for (auto [state, token] : rows) {
    SparkBar bar{1, 7, state};
    EXPECT_EQ(barPaint(bar, blue, true), (Paint{token, 1}));
    EXPECT_EQ(barPaint(bar, blue, false), blue);
  }
}

}  // namespace
}  // namespace app::present::shell
