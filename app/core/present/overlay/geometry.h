// Where the overlay panel goes, in the window system's coordinates: logical
// pixels with y growing downwards, a rectangle given by its top-left corner.
//
// Three moments decide the panel's frame: the first placement after it was
// built (the saved top-left, else the top-right corner of the screen inset
// by 24), a resize when its layout changes (the corner nearest to the
// screen's corner stays put), and the clamp that keeps it 8 pixels inside
// the usable area of its screen. A position the user drops is stored as it
// is; it is clamped only at the next first placement.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

namespace app::present::overlay {

struct Point {
  double x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  double width = 0, height = 0;
  bool operator==(const Size&) const = default;
  bool isZero() const { return width == 0 && height == 0; }
};

struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
  double left() const { return x; }
  double top() const { return y; }
  double right() const { return x + width; }
  double bottom() const { return y + height; }
  double midX() const { return x + width / 2; }
  double midY() const { return y + height / 2; }
  Point origin() const { return {x, y}; }
  Size size() const { return {width, height}; }
};

// One screen: its whole geometry and the part windows may use (without
// panels and docks).
struct Screen {
  Rect geometry;
  Rect available;
};

inline constexpr double kScreenMargin = 8;   // kept free inside the usable area
inline constexpr double kInitialInset = 24;  // from the top-right corner

// Moves `r` (size unchanged) 8 pixels inside `area`: first off the right
// edge, then off the left; first off the top, then off the bottom. The left
// and bottom margins win, so a panel larger than the area sticks to its
// bottom-left margin.
Rect clampToArea(Rect r, Rect area);

// The usable area the panel is kept in: the screen `r` overlaps most; when
// it is on no screen, the screen under the cursor; else the primary.
// Nothing when there are no screens.
std::optional<Rect> areaFor(std::optional<Rect> r, Point cursor, std::span<const Screen> screens,
                            std::size_t primary);

// The saved top-left, when both coordinates are present and finite; a half
// or broken position counts as never saved.
std::optional<Point> savedOrigin(std::optional<double> x, std::optional<double> y);

// The first frame of a panel of `size`: the saved top-left clamped into the
// area of the screen it lands on, or, without one, the top-right corner of
// the area under the cursor inset by 24. Nothing without screens or with a
// zero size (placement is retried at the next show).
std::optional<Rect> initialFrame(Size size, std::optional<Point> saved, Point cursor,
                                 std::span<const Screen> screens, std::size_t primary);

// Whether resizedFrame() looks at the cursor for `frame`: only when it lies
// on none of `screens` (asking the window system where the cursor is costs
// a round trip).
bool resizeNeedsCursor(Rect frame, std::span<const Screen> screens);

// The frame after the content became `size`: the panel keeps the corner
// nearest to its screen's corner. In the right half the right edge stays,
// else the left; in the upper half the top edge stays, else the bottom (a
// tie keeps the left and the bottom edge). Then clamped. Without screens
// the frame keeps its left and bottom edges and is not clamped.
Rect resizedFrame(Rect frame, Size size, Point cursor, std::span<const Screen> screens,
                  std::size_t primary);

}  // namespace app::present::overlay
