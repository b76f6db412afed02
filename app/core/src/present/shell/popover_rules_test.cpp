/*
 * Checks where the popover opens and when a click may open it. The placement table passes plain
 * rectangles to popoverOrigin, and the guard test passes time points it computes itself, so
 * neither needs a display or a real clock.
 */
#include "present/shell/popover_rules.h"

#include <gtest/gtest.h>

namespace app::present::shell {
namespace {

TEST(PopoverOrigin, UnderOrAboveTheIconElseAtTheCursorAlwaysOnScreen) {
  const Rect screen{0, 0, 1280, 800};
  const Rect belowTopPanel{0, 24, 1280, 776};  // a 24-px panel at the top
  struct Row {
    const char* name;
    std::optional<Rect> icon;
    Point cursor;
    int height;
    Rect available;
    Point want;
  };
  // The popover is 324 px wide, so an icon centred at x = 612 gives 612 - 162 = 450, and its lower
  // edge at 24 plus a 4-px gap gives y = 28. Near the right edge, 1268 - 162 = 1106 would run past
  // the screen, so x is held at 1280 - 324 = 956.
  const Row rows[] = {
      {"centred under an icon mid-screen", Rect{600, 0, 24, 24}, {5, 5}, 300, belowTopPanel,
       {612 - 162, 28}},
      {"right edge: pushed left", Rect{1256, 0, 24, 24}, {5, 5}, 300, belowTopPanel,
       {1280 - 324, 28}},
      {"left edge: pushed right", Rect{0, 0, 24, 24}, {5, 5}, 300, belowTopPanel, {0, 28}},
      {"panel at the bottom: above the icon", Rect{1200, 776, 24, 24}, {5, 5}, 300,
       Rect{0, 0, 1280, 776}, {1280 - 324, 776 - 4 - 300}},
      {"no geometry: under the cursor", std::nullopt, {640, 10}, 300, screen, {640 - 162, 15}},
      {"empty geometry counts as none", Rect{0, 0, 0, 0}, {640, 10}, 300, screen,
       {640 - 162, 15}},
      {"cursor low on screen: above it", std::nullopt, {640, 700}, 300, screen,
       {640 - 162, 700 - 4 - 300}},
      {"taller than the screen: top edge", Rect{600, 0, 24, 24}, {5, 5}, 900, screen, {450, 0}},
      {"second screen to the right", Rect{1900, 0, 24, 24}, {5, 5}, 300,
       Rect{1280, 0, 1920, 1080}, {1912 - 162, 28}},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(popoverOrigin(r.icon, r.cursor, kPopoverWidth, r.height, r.available), r.want)
        << r.name;
  }
}

TEST(ReopenGuard, AClickThatClosedThePopoverDoesNotReopenIt) {
  using namespace std::chrono_literals;
  const ReopenGuard::Time t0{10s};
  ReopenGuard guard;
  EXPECT_TRUE(guard.mayOpen(t0));
  guard.closedByOutsideClick(t0);
  EXPECT_FALSE(guard.mayOpen(t0));
  // The block covers 250 ms from the closing click with its end excluded: 249 ms later still
  // refuses, 250 ms later opens.
  EXPECT_FALSE(guard.mayOpen(t0 + 249ms));
  EXPECT_TRUE(guard.mayOpen(t0 + 250ms));
  EXPECT_TRUE(guard.mayOpen(t0 + 5s));
}

}  // namespace
}  // namespace app::present::shell
