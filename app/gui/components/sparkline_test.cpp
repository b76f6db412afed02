#include <gtest/gtest.h>

#include <deque>

#include "gui/components/sparkline.h"
#include "gui/testing/render.h"
#include "gui/theme/color.h"

namespace app::gui {
namespace {

using present::Token;
using State = ConnectionState;

std::deque<Sample> samples(std::size_t count, double value, State state = State::healthy) {
  std::deque<Sample> out;
  for (std::size_t i = 0; i < count; ++i) out.push_back(Sample{i + 1, value, state});
  return out;
}

// Runs of `color` along one pixel row: one run per bar.
int runsAlong(const QImage& image, int y, const QColor& color) {
  int runs = 0;
  bool inside = false;
  for (int x = 0; x < image.width(); ++x) {
    bool hit = testing::near(image.pixelColor(x, y), color, 2);
    if (hit && !inside) ++runs;
    inside = hit;
  }
  return runs;
}

TEST(SparklineWidget, DrawsOneBarPerSlotInTheStatesColour) {
  struct Row {
    int width;
    std::size_t samples;
    int bars;
  };
  for (const Row& r : {Row{300, 100, 27}, Row{292, 2000, 26}, Row{300, 5, 5}, Row{20, 100, 2},
                       Row{300, 1, 0}}) {
    Sparkline spark;
    spark.setSamples(samples(r.samples, 90));
    spark.setColor(Token::amber);
    spark.setMulticolor(true);
    QImage image = testing::render(spark, QSize(r.width, 36));
    SCOPED_TRACE(r.width);
    EXPECT_EQ(static_cast<int>(spark.bars().size()), r.bars);
    EXPECT_EQ(runsAlong(image, 18, color(Token::green)), r.bars);
  }
}

TEST(SparklineWidget, BarHeightFollowsLatencyAndColourFollowsEachSample) {
  Sparkline spark;
  std::deque<Sample> in = samples(3, 0);
  in[1] = Sample{2, 180, State::degraded};
  in[2] = Sample{3, 90, State::incident};
  spark.setSamples(in);
  spark.setColor(Token::accent);
  spark.setMulticolor(true);
  QImage image = testing::render(spark, QSize(100, 40));
  // Bars at x 35, 46, 57 (a 30-pixel row centred in 100).
  EXPECT_TRUE(testing::near(image.pixelColor(39, 20), color(Token::green), 2));
  EXPECT_TRUE(testing::near(image.pixelColor(50, 20), color(Token::amber), 2));
  EXPECT_TRUE(testing::near(image.pixelColor(61, 20), color(Token::red), 2));
  // 0 ms is 7 tall, 180 ms the full 34 (3 free above and below).
  EXPECT_FALSE(testing::near(image.pixelColor(39, 15), color(Token::green), 40));
  EXPECT_TRUE(testing::near(image.pixelColor(50, 5), color(Token::amber), 2));
  EXPECT_FALSE(testing::near(image.pixelColor(50, 1), color(Token::amber), 40));

  // One colour for every bar when multicolour is off.
  spark.setMulticolor(false);
  QImage single = testing::render(spark, QSize(100, 40));
  for (int x : {39, 50, 61}) EXPECT_TRUE(testing::near(single.pixelColor(x, 20), color(Token::accent), 2));
}

TEST(SparklineWidget, KeepsOnlyTheTailItCouldDraw) {
  Sparkline spark;
  std::deque<Sample> many = samples(2000, 10);
  many.back().state = State::incident;
  spark.setSamples(many);
  spark.setMulticolor(true);
  testing::settle(spark, QSize(300, 36));
  auto bars = spark.bars();
  ASSERT_EQ(bars.size(), 27u);
  EXPECT_EQ(bars.back().id, 2000u);
  EXPECT_EQ(bars.back().state, State::incident);
}

}  // namespace
}  // namespace app::gui
