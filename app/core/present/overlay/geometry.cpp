/*
 * Computes the overlay panel's frame with plain arithmetic on rectangles. initialFrame() and
 * resizedFrame() both ask areaFor() for a screen's usable area, place the panel relative to it and
 * finish with clampToArea(). Screens are matched by their whole geometry, but the panel is kept
 * inside the smaller available part.
 */
#include "core/present/overlay/geometry.h"

#include <algorithm>
#include <cmath>

namespace app::present::overlay {

Rect clampToArea(Rect r, Rect area) {
  // The later check wins on each axis, so the order matters. With an area from 0 to 100 and a
  // panel 120 wide, the right edge gives x = -28, then the left check sets 8.
  if (r.right() > area.right() - kScreenMargin) r.x = area.right() - kScreenMargin - r.width;
  if (r.x < area.left() + kScreenMargin) r.x = area.left() + kScreenMargin;
  if (r.y < area.top() + kScreenMargin) r.y = area.top() + kScreenMargin;
  if (r.bottom() > area.bottom() - kScreenMargin) r.y = area.bottom() - kScreenMargin - r.height;
  return r;
}

namespace {

double overlap(const Rect& a, const Rect& b) {
  double w = std::min(a.right(), b.right()) - std::max(a.left(), b.left());
  double h = std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top());
  return (w > 0 && h > 0) ? w * h : 0;
}

bool contains(const Rect& r, Point p) {
  // Right and bottom edges are excluded, so a cursor on the border of two adjoining screens
  // belongs to just one.
  return p.x >= r.left() && p.x < r.right() && p.y >= r.top() && p.y < r.bottom();
}

}  // namespace

std::optional<Rect> areaFor(std::optional<Rect> r, Point cursor, std::span<const Screen> screens,
                            std::size_t primary) {
  if (screens.empty()) return std::nullopt;
  if (r) {
    // A zero-sized rectangle overlaps nothing; its corner still tells the screen.
    Rect probe = *r;
    if (probe.width <= 0 || probe.height <= 0) probe = Rect{r->x, r->y, 1, 1};
    double best = 0;
    std::optional<std::size_t> index;
    for (std::size_t i = 0; i < screens.size(); ++i) {
      // Strictly greater: a tie keeps the earlier screen, and zero overlap selects none.
      double o = overlap(probe, screens[i].geometry);
      if (o > best) best = o, index = i;
    }
    if (index) return screens[*index].available;
  }
  for (const auto& s : screens)
    if (contains(s.geometry, cursor)) return s.available;
  // The index is capped to the last screen; the early return for an empty list keeps size() - 1
  // from wrapping.
  return screens[std::min(primary, screens.size() - 1)].available;
}

std::optional<Point> savedOrigin(std::optional<double> x, std::optional<double> y) {
  // A NaN would pass through clampToArea() unchanged, since its comparisons are all false.
  if (!x || !y || !std::isfinite(*x) || !std::isfinite(*y)) return std::nullopt;
  return Point{*x, *y};
}

std::optional<Rect> initialFrame(Size size, std::optional<Point> saved, Point cursor,
                                 std::span<const Screen> screens, std::size_t primary) {
  if (size.isZero()) return std::nullopt;
  if (saved) {
    Rect r{saved->x, saved->y, size.width, size.height};
    auto area = areaFor(r, cursor, screens, primary);
    if (!area) return std::nullopt;
    return clampToArea(r, *area);
  }
  auto area = areaFor(std::nullopt, cursor, screens, primary);
  if (!area) return std::nullopt;
  Rect r{area->right() - size.width - kInitialInset, area->top() + kInitialInset, size.width,
         size.height};
  return clampToArea(r, *area);
}

bool resizeNeedsCursor(Rect frame, std::span<const Screen> screens) {
  if (screens.empty()) return false;
  // As in areaFor(): a zero-sized frame is told by its corner.
  if (frame.width <= 0 || frame.height <= 0) frame = Rect{frame.x, frame.y, 1, 1};
  // The same test by which areaFor() picks a screen, so the two must change together.
  return std::none_of(screens.begin(), screens.end(),
                      [&](const Screen& s) { return overlap(frame, s.geometry) > 0; });
}

Rect resizedFrame(Rect frame, Size size, Point cursor, std::span<const Screen> screens,
                  std::size_t primary) {
  auto area = areaFor(frame, cursor, screens, primary);
  // Without an area the frame is compared with itself: both midpoints tie, which selects the left
  // and bottom edges.
  Rect v = area.value_or(frame);
  Rect r{frame.x, frame.y, size.width, size.height};
  // On an area from 0 to 1920, a frame at x = 1000 and 200 wide has its middle at 1100, past 960.
  // Its right edge stays at 1200, so growing to 300 moves x to 900.
  r.x = frame.midX() > v.midX() ? frame.right() - size.width : frame.left();
  r.y = frame.midY() < v.midY() ? frame.top() : frame.bottom() - size.height;
  return area ? clampToArea(r, *area) : r;
}

}  // namespace app::present::overlay
