#include "core/present/overlay/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace app::present::overlay {
namespace {

// A laptop screen with a 24-pixel top bar, and a larger screen to its right.
const Rect kPrimaryAvail{0, 24, 1280, 776};
const std::vector<Screen> kScreens = {
    {Rect{0, 0, 1280, 800}, kPrimaryAvail},
    {Rect{1280, 0, 1920, 1080}, Rect{1280, 0, 1920, 1080}},
};
const Point kCursorOnPrimary{600, 400};
const Point kCursorOnSecond{2000, 500};
const Point kCursorNowhere{-5000, -5000};

TEST(OverlayGeometry, ClampKeepsEightPixelsInsideWithLeftAndBottomWinning) {
  const Rect area{0, 0, 1280, 800};
  struct Case {
    const char* name;
    Rect in;
    Rect out;
  } cases[] = {
      {"inside stays", {100, 100, 210, 90}, {100, 100, 210, 90}},
      {"touching the margin stays", {1062, 8, 210, 90}, {1062, 8, 210, 90}},
      {"off the right edge", {1300, 100, 210, 90}, {1062, 100, 210, 90}},
      {"off the left edge", {-50, 100, 210, 90}, {8, 100, 210, 90}},
      {"above the top", {100, -30, 210, 90}, {100, 8, 210, 90}},
      {"below the bottom", {100, 790, 210, 90}, {100, 702, 210, 90}},
      {"far off the bottom-right corner", {9000, 9000, 268, 300}, {1004, 492, 268, 300}},
      // Larger than the area: its left edge and its bottom edge stay 8 inside.
      {"oversize panel sticks bottom-left", {100, 100, 2000, 1000}, {8, -208, 2000, 1000}},
      {"oversize from the top-left", {-500, -500, 2000, 1000}, {8, -208, 2000, 1000}},
      {"too tall only", {300, 0, 210, 900}, {300, -108, 210, 900}},
      {"too wide only", {300, 50, 1400, 90}, {8, 50, 1400, 90}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clampToArea(c.in, area), c.out);
  }
  // The margins are measured from the usable area, not the screen.
  EXPECT_EQ(clampToArea({100, 0, 210, 90}, kPrimaryAvail), (Rect{100, 32, 210, 90}));
}

TEST(OverlayGeometry, ResizeKeepsTheNearestCorner) {
  const Size grown{268, 300};
  struct Case {
    const char* name;
    Rect frame;
    Size size;
    Rect out;
  } cases[] = {
      // Area mid point: (640, 412).
      {"top-right grows down and left", {1046, 48, 210, 90}, grown, {988, 48, 268, 300}},
      {"top-right shrinks up and right", {988, 48, 268, 300}, {210, 90}, {1046, 48, 210, 90}},
      {"top-left grows down and right", {8, 48, 210, 90}, grown, {8, 48, 268, 300}},
      {"bottom-left grows up and right", {8, 700, 210, 90}, grown, {8, 490, 268, 300}},
      {"bottom-right grows up and left", {1000, 700, 210, 90}, grown, {942, 490, 268, 300}},
      // Centred exactly on the area's middle: the left and bottom edges stay.
      {"a tie keeps left and bottom", {535, 367, 210, 90}, grown, {535, 157, 268, 300}},
      // The top edge stays, then the clamp lifts the panel off the bottom.
      {"upper half near the bottom is clamped", {8, 300, 210, 90}, {210, 600}, {8, 192, 210, 600}},
      {"same size stays put", {1046, 48, 210, 90}, {210, 90}, {1046, 48, 210, 90}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(resizedFrame(c.frame, c.size, kCursorOnSecond, kScreens, 0), c.out);
  }
  // On the second screen its own middle decides: (2240, 540).
  EXPECT_EQ(resizedFrame({2966, 24, 210, 90}, grown, kCursorOnPrimary, kScreens, 0),
            (Rect{2908, 24, 268, 300}));
  // No screen at all: left and bottom edges stay, nothing is clamped.
  EXPECT_EQ(resizedFrame({5000, 5000, 210, 90}, grown, kCursorNowhere, {}, 0),
            (Rect{5000, 4790, 268, 300}));

  // Only a frame on no screen goes by the cursor, so only then is it asked
  // for; a frame on a screen ends the same wherever the cursor is.
  for (Rect frame : {Rect{1046, 48, 210, 90}, Rect{2966, 24, 210, 90}, Rect{1270, 48, 0, 0}}) {
    EXPECT_FALSE(resizeNeedsCursor(frame, kScreens));
    EXPECT_EQ(resizedFrame(frame, grown, kCursorOnPrimary, kScreens, 0),
              resizedFrame(frame, grown, kCursorOnSecond, kScreens, 0));
  }
  EXPECT_TRUE(resizeNeedsCursor({9000, 9000, 210, 90}, kScreens));
  EXPECT_FALSE(resizeNeedsCursor({9000, 9000, 210, 90}, {}));
}

TEST(OverlayGeometry, InitialPlacement) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Size compact{210, 90};
  struct Case {
    const char* name;
    std::optional<double> x, y;
    Point cursor;
    std::optional<Rect> out;
  } cases[] = {
      {"top-right of the screen under the cursor, inset 24", {}, {}, kCursorOnPrimary,
       Rect{1046, 48, 210, 90}},
      {"on the second screen when the cursor is there", {}, {}, kCursorOnSecond,
       Rect{2966, 24, 210, 90}},
      {"the primary when the cursor is on no screen", {}, {}, kCursorNowhere, Rect{1046, 48, 210, 90}},
      {"a saved top-left is used as it is", 300, 400, kCursorOnPrimary, Rect{300, 400, 210, 90}},
      {"a saved position on the second screen stays there", 2500, 900, kCursorOnPrimary,
       Rect{2500, 900, 210, 90}},
      {"a saved position off every screen is clamped into the cursor's", 5000, -400,
       kCursorOnSecond, Rect{2982, 8, 210, 90}},
      {"straddling two screens: the one it overlaps most", 1150, 100, kCursorOnPrimary,
       Rect{1062, 100, 210, 90}},
      {"x without y counts as never saved", 300, {}, kCursorOnPrimary, Rect{1046, 48, 210, 90}},
      {"a position that is not a number counts as never saved", nan, 400, kCursorOnPrimary,
       Rect{1046, 48, 210, 90}},
      {"an infinite position counts as never saved", 300, INFINITY, kCursorOnPrimary,
       Rect{1046, 48, 210, 90}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(initialFrame(compact, savedOrigin(c.x, c.y), c.cursor, kScreens, 0), c.out);
  }
  // Nothing to place yet: no size, or no screen; a later show retries.
  EXPECT_EQ(initialFrame({0, 0}, std::nullopt, kCursorOnPrimary, kScreens, 0), std::nullopt);
  EXPECT_EQ(initialFrame(compact, Point{10, 10}, kCursorOnPrimary, {}, 0), std::nullopt);
}

}  // namespace
}  // namespace app::present::overlay
