#include <gtest/gtest.h>

#include <QVariantAnimation>

#include "gui/components/zr_toggle.h"
#include "gui/testing/render.h"
#include "gui/theme/color.h"

namespace app::gui {
namespace {

using present::Token;

TEST(ZRToggleWidget, KnobSitsAtTheLeadingEndWhenOffAndTrailingWhenOn) {
  ZRToggle toggle;
  EXPECT_EQ(toggle.size(), QSize(40, 24));
  QImage off = testing::render(toggle, QSize(40, 24));
  // Knob centre: 2.5 + 9.5 = 12 when off, 18.5 + 9.5 = 28 when on.
  EXPECT_TRUE(testing::near(off.pixelColor(12, 12), Qt::white, 1));
  EXPECT_FALSE(testing::near(off.pixelColor(28, 12), Qt::white, 40));
  EXPECT_FALSE(testing::near(off.pixelColor(28, 12), color(Token::green), 40));

  toggle.setOn(true);
  QImage on = testing::render(toggle, QSize(40, 24));
  EXPECT_TRUE(testing::near(on.pixelColor(28, 12), Qt::white, 1));
  EXPECT_TRUE(testing::near(on.pixelColor(6, 12), color(Token::green), 1));
  EXPECT_TRUE(testing::near(on.pixelColor(12, 12), color(Token::green), 1));
}

TEST(ZRToggleWidget, ClickSlidesAndSignalsOnceWhileSetOnIsQuiet) {
  ZRToggle toggle;
  testing::settle(toggle);
  std::vector<bool> toggled;
  QObject::connect(&toggle, &ZRToggle::toggled, [&](bool on) { toggled.push_back(on); });
  toggle.setOn(true);
  EXPECT_TRUE(toggled.empty());
  EXPECT_FALSE(toggle.isAnimating());
  EXPECT_EQ(toggle.knobProgress(), 1);

  toggle.click();
  EXPECT_EQ(toggled, std::vector<bool>{false});
  EXPECT_FALSE(toggle.isOn());
  EXPECT_TRUE(toggle.isAnimating());
  // The knob slides from where it was: held half way through the 0.15 s,
  // the eased progress is half way too.
  EXPECT_EQ(toggle.knobProgress(), 1);
  auto* animation = toggle.findChild<QVariantAnimation*>();
  ASSERT_NE(animation, nullptr);
  EXPECT_EQ(animation->duration(), 150);
  animation->pause();
  animation->setCurrentTime(75);
  EXPECT_NEAR(toggle.knobProgress(), 0.5, 1e-6);
  animation->setCurrentTime(30);
  EXPECT_GT(toggle.knobProgress(), 0.8);  // ease-in: slow to leave
  animation->resume();
  EXPECT_TRUE(testing::waitFor([&] { return !toggle.isAnimating(); }));
  EXPECT_EQ(toggle.knobProgress(), 0);

  // Hidden mid-slide: the timer stops and the knob lands at its end.
  toggle.click();
  EXPECT_TRUE(toggle.isAnimating());
  toggle.hide();
  EXPECT_FALSE(toggle.isAnimating());
  EXPECT_EQ(toggle.knobProgress(), 1);
}

}  // namespace
}  // namespace app::gui
