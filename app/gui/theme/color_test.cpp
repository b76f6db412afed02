/*
 * Checks channel bytes and the rounding and clamping of alpha.
 */
#include <gtest/gtest.h>

#include "gui/theme/color.h"

namespace app::gui {
namespace {

TEST(ThemeColor, TokensKeepTheirBytesAndOpacityBecomesAlpha) {
  using present::Token;
  EXPECT_EQ(color(Token::green), QColor(48, 209, 88, 255));
  EXPECT_EQ(color(Token::fill06), QColor(255, 255, 255, 15));
  // 0.16 * 255 is 40.8, which rounds to 41.
  EXPECT_EQ(color(present::redTint(0.16)), QColor(255, 69, 58, 41));
  // Opacity 7.0 clamps to 1.0.
  EXPECT_EQ(color(present::Rgba{1, 2, 3, 7.0}).alpha(), 255);
}

}  // namespace
}  // namespace app::gui
