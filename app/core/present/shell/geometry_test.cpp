/*
 * Checks the arithmetic of two controls without drawing them: the clamped height of a scrolling
 * panel, and the knob position, track colour and easing of a toggle. Toggle progress runs from 0
 * (off) to 1 (on).
 */
#include <gtest/gtest.h>

#include "core/present/shell/panel_scroll.h"
#include "core/present/shell/toggle.h"

namespace app::present::shell {
namespace {

TEST(PanelScroll, HeightIsTheContentsBetweenSixtyAndTheHostsMaximum) {
  struct Row {
    int content, max, want;
  };
  // For {30, 40, 40} the content is first raised to 60, then cut to the host's 40. For {100, -1,
  // 0} the negative maximum becomes 0 and wins.
  const Row rows[] = {
      {0, 440, 60},     // before the first measurement
      {30, 440, 60},    {60, 440, 60},   {61, 440, 61},  {300, 440, 300},
      {440, 440, 440},  {1000, 440, 440},                 // scrolls
      {1000, 200, 200}, {30, 40, 40},    // a host smaller than 60 wins
      {-5, 440, 60},    {100, -1, 0},
  };
  for (const Row& r : rows)
    EXPECT_EQ(panelHeight(r.content, r.max), r.want) << r.content << " in " << r.max;
  EXPECT_EQ(panelHeight(1000), 440);
}

TEST(ZRToggle, KnobTravelsBetweenInsetEndsAndTheTrackCrossFades) {
  ToggleLook off = toggleLook(0), on = toggleLook(1), half = toggleLook(0.5);
  EXPECT_DOUBLE_EQ(off.knobX, 2.5);
  // Width 40 less the 2.5 inset and the 19 knob gives 18.5; half way is the mean of the two ends,
  // (2.5 + 18.5) / 2 = 10.5.
  EXPECT_DOUBLE_EQ(on.knobX, 40 - 2.5 - 19);
  EXPECT_DOUBLE_EQ(half.knobX, 10.5);
  EXPECT_DOUBLE_EQ(off.knobY, 2.5);
  EXPECT_EQ(off.track, rgba(Token::fill14));
  EXPECT_EQ(on.track, rgba(Token::green));
  // Half way: both layers at half strength, so green already shows through.
  EXPECT_NEAR(half.track.a, 0.57, 1e-9);
  EXPECT_GT(half.track.g, half.track.r);
  // Progress outside 0 to 1 must be clamped, giving exactly the end looks.
  EXPECT_EQ(toggleLook(-3), off);
  EXPECT_EQ(toggleLook(7), on);
}

TEST(ZRToggle, EaseInOutIsSlowAtBothEndsAndSymmetric) {
  EXPECT_DOUBLE_EQ(easeInOut(0), 0);
  EXPECT_NEAR(easeInOut(1), 1, 1e-9);
  EXPECT_NEAR(easeInOut(0.5), 0.5, 1e-9);
  EXPECT_LT(easeInOut(0.1), 0.1);
  EXPECT_GT(easeInOut(0.9), 0.9);
  // Symmetry means the value at t and at 1 − t add up to 1.
  for (double t : {0.1, 0.25, 0.4}) EXPECT_NEAR(easeInOut(t) + easeInOut(1 - t), 1, 1e-9);
  double previous = 0;
  // Strictly rising over twenty equal steps, so the knob never stalls or moves back.
  for (int i = 1; i <= 20; ++i) {
    double v = easeInOut(i / 20.0);
    EXPECT_GT(v, previous);
    previous = v;
  }
}

}  // namespace
}  // namespace app::present::shell
