/*
 * Renders the tiles offscreen and checks their texts, widths, spacing and colours, reading the
 * colours from the pixels of the image.
 */
#include <gtest/gtest.h>

#include "gui/components/metric_tiles.h"
#include "gui/components/stat_tile.h"
#include "gui/testing/render.h"
#include "gui/theme/color.h"

namespace app::gui {
namespace {

using present::Token;

TEST(MetricTilesWidget, ThreeEqualTilesAndOnlyLossTurnsRed) {
  struct Row {
    Metrics in;
    std::string_view ping, loss, jitter;
    bool redLoss;
  };
  // Metrics are given as ping, jitter, loss, but the expected texts as ping, loss, jitter. Figures
  // are cut, not rounded: 23.7 reads 23ms. The second row's loss of 0.4 reads 0% and is still red,
  // so the colour can't be derived from the text.
  const Row rows[] = {
      {{23.7, 4.9, 0}, "23ms", "0%", "4ms", false},
      {{12.9, 0.2, 0.4}, "12ms", "0%", "0ms", true},
      {{std::nullopt, 0, 100}, "---", "100%", "---", true},  // nothing answered: no jitter
  };
  for (const Row& r : rows) {
    MetricTiles tiles;
    tiles.setMetrics(r.in, ConnectionState::incident);
    QImage image = testing::render(tiles, QSize(292, tiles.sizeHint().height()));
    EXPECT_EQ(tiles.tile(0)->value().toStdString(), r.ping);
    EXPECT_EQ(tiles.tile(1)->value().toStdString(), r.loss);
    EXPECT_EQ(tiles.tile(2)->value().toStdString(), r.jitter);
    // Equal shares of 292 with 9 between: 91 or 92 each.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(tiles.tile(i)->width(), (292 - 18) / 3.0, 1);
    // QRect's right() is the last pixel inside: a tile at 0 that is 92 wide ends at 91, so a
    // neighbour at 101 leaves 101 - 91 - 1 = 9.
    EXPECT_EQ(tiles.tile(1)->x() - tiles.tile(0)->geometry().right() - 1, 9);
    const QColor redSoft = color(Token::redSoft);
    // One check for both outcomes: more than 10 matching pixels when red is expected, at most 10
    // when it is not.
    EXPECT_EQ(testing::countNear(image, tiles.tile(1)->geometry(), redSoft, 8) > 10, r.redLoss);
    EXPECT_EQ(testing::countNear(image, tiles.tile(0)->geometry(), redSoft, 8), 0);
    EXPECT_EQ(testing::countNear(image, tiles.tile(2)->geometry(), redSoft, 8), 0);
    // The value is drawn in the primary text colour.
    EXPECT_GT(testing::countNear(image, tiles.tile(0)->geometry(), color(Token::textPrimary), 8), 10);
  }
}

TEST(MetricTilesWidget, TileBackgroundIsTheFaintFill) {
  MetricTiles tiles;
  QImage image = testing::render(tiles, QSize(292, tiles.sizeHint().height()));
  // fill04 over the popover background, away from text and corners.
  QColor bg = testing::popoverBackground();
  // White at 4% over a channel value: 20 becomes 20 + 235 * 0.04 = 29.4, so 29.
  auto over = [&](int c) { return static_cast<int>(std::lround(c + (255 - c) * 0.04)); };
  QColor want(over(bg.red()), over(bg.green()), over(bg.blue()));
  QRect tile = tiles.tile(2)->geometry();
  EXPECT_TRUE(testing::near(image.pixelColor(tile.right() - 4, tile.center().y()), want, 2))
      << image.pixelColor(tile.right() - 4, tile.center().y()).name().toStdString();
  EXPECT_EQ(image.pixelColor(0, 0).alpha(), 255);
}

}  // namespace
}  // namespace app::gui
