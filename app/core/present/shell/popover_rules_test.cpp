/*
 * Checks the placement, height limit and reopening rules with fixed screens and fixed times, so no
 * window system or real clock is involved. The two geometry tests are tables whose expected values
 * are written as sums that show where the numbers come from, and the last test steps one guard
 * through a close and the moments after it.
 */
#include "core/present/shell/popover_rules.h"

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
  // The first icon is centred at 600 + 12 = 612, so a 324-wide popover starts at 612 - 162 = 450,
  // and its top is 0 + 24 + 4 = 28. A cursor counts as a 1×1 anchor, hence 10 + 1 + 4 = 15. The
  // 900-high popover cannot fit in 800, and the top edge wins so that its beginning stays visible.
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

// At 200 % a 1024×600 screen is 512×300 logical pixels: the popover keeps
// below the tray icon and above the far edge, and its content scrolls.
TEST(PopoverMaxHeight, TheRoomBetweenTheAnchorAndTheFarEdge) {
  const Rect small{0, 12, 512, 288};  // 512×300 with a 12-px panel at the top
  struct Row {
    const char* name;
    std::optional<Rect> icon;
    Point cursor;
    Rect available;
    int want;
  };
  // In the floor row the cursor at 160 is below the middle, 150, so the room above is 160 - 4 =
  // 156, which is raised to 200. In the last row the room is 150 - 14 = 136, and the floor is
  // itself limited to the screen's 150.
  const Row rows[] = {
      {"icon in a top panel", Rect{488, 0, 12, 12}, {0, 0}, small, 300 - 12 - 4},
      {"icon inside the area (no strut)", Rect{488, 12, 12, 12}, {0, 0}, small, 300 - 24 - 4},
      {"panel at the bottom: room above", Rect{488, 288, 12, 12}, {0, 0}, Rect{0, 0, 512, 288},
       288 - 4},
      {"cursor without icon, low", std::nullopt, {200, 250}, Rect{0, 0, 512, 300}, 250 - 4},
      {"a large screen: all of it below the icon", Rect{1256, 0, 24, 24}, {0, 0},
       Rect{0, 24, 1280, 776}, 800 - 28},
      {"anchor against the far edge: the floor", std::nullopt, {200, 160}, Rect{0, 0, 512, 300},
       200},
      {"a screen shorter than the floor: its height", Rect{0, 0, 10, 10}, {0, 0},
       Rect{0, 0, 512, 150}, 150},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(popoverMaxHeight(r.icon, r.cursor, r.available), r.want) << r.name;
  }
}

TEST(ReopenGuard, AClickThatClosedThePopoverDoesNotReopenIt) {
  using namespace std::chrono_literals;
  const ReopenGuard::Time t0{10s};
  ReopenGuard guard;
  // Before any close has been recorded there is nothing to guard against, so the first click may
  // open.
  EXPECT_TRUE(guard.mayOpen(t0));
  guard.closedByOutsideClick(t0);
  EXPECT_FALSE(guard.mayOpen(t0));
  EXPECT_FALSE(guard.mayOpen(t0 + 249ms));
  // The limit is inclusive: exactly 250 ms after the close, a click counts as a new one.
  EXPECT_TRUE(guard.mayOpen(t0 + 250ms));
  EXPECT_TRUE(guard.mayOpen(t0 + 5s));
}

}  // namespace
}  // namespace app::present::shell
