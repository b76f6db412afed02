/*
 * Runs metrics through the Metrics overload and compares the labels, texts and colours of all
 * three tiles. The rows cover cutting toward zero, an absent latency, total loss, and figures that
 * cannot become an integer.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/present/shell/metric_tiles.h"

namespace app::present::shell {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(MetricTiles, TextsAreCutTowardZeroAndColoursFollowTheUnroundedLoss) {
  struct Row {
    Metrics in;
    std::string_view ping, loss, jitter;
    Token lossColor;
  };
  // The orders differ: the inner braces hold latency, jitter, loss, while the expected texts run
  // ping, loss, jitter. So {23.7, 4.9, 0} must read "23ms", "0%", "4ms".
  const Row rows[] = {
      {{23.7, 4.9, 0}, "23ms", "0%", "4ms", Token::textPrimary},
      {{12.9, 0.2, 0.4}, "12ms", "0%", "0ms", Token::redSoft},  // 0.4 % reads 0, in red
      {{std::nullopt, 0, 100},
       "---",
       "100%",
       "---",
       Token::redSoft},  // nothing answered: no jitter
      {{0.0, 0, 2.99}, "0ms", "2%", "0ms", Token::redSoft},
      // Figures arrive as 32-bit floats: 0.29f × 100 is 28.99…, which cuts to 28.
      {{5.0, 0, static_cast<double>(0.29f) * 100.0}, "5ms", "28%", "0ms", Token::redSoft},
      // Not finite or beyond an integer: the placeholder, never a cast.
      {{kNaN, kInf, kNaN}, "---", "---", "---", Token::textPrimary},
      {{1e300, -kInf, 0}, "---", "0%", "---", Token::textPrimary},
  };
  for (const Row& r : rows) {
    // The trace names the row by its expected texts, as the loop has no index.
    SCOPED_TRACE(std::string(r.ping) + " " + std::string(r.loss));
    auto tiles = metricTiles(r.in);
    EXPECT_EQ(tiles[0].label, "PING");
    EXPECT_EQ(tiles[1].label, "LOSS");
    EXPECT_EQ(tiles[2].label, "JITTER");
    EXPECT_EQ(tiles[0].value, r.ping);
    EXPECT_EQ(tiles[1].value, r.loss);
    EXPECT_EQ(tiles[2].value, r.jitter);
    EXPECT_EQ(tiles[0].color, Token::textPrimary);
    EXPECT_EQ(tiles[1].color, r.lossColor);
    // Only the loss tile ever turns red here; latency and jitter keep the primary colour even when
    // they read "---".
    EXPECT_EQ(tiles[2].color, Token::textPrimary);
  }
}

}  // namespace
}  // namespace app::present::shell
