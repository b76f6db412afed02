/*
 * Turns the tray icon's rectangle, or the cursor when there is none, into an anchor and derives
 * the popover's position and height limit from it. Both calculations take the anchor and the
 * choice of side from the same helpers, so the height limit is measured on the side where the
 * popover will open.
 */
#include "core/present/shell/popover_rules.h"

#include <algorithm>

namespace app::present::shell {

namespace {

// `value` moved into [low, high]; `low` when the range is empty.
int clampInto(int value, int low, int high) { return std::max(low, std::min(value, high)); }


Rect anchorOf(std::optional<Rect> icon, Point cursor) {
  return icon && !icon->empty() ? *icon : Rect{cursor.x, cursor.y, 1, 1};
}

// An anchor centred exactly on the middle counts as the upper half, so the popover opens below it.
bool inLowerHalf(const Rect& anchor, const Rect& available) {
  return anchor.y + anchor.height / 2 > available.y + available.height / 2;
}

}  // namespace

Point popoverOrigin(std::optional<Rect> icon, Point cursor, int width, int height,
                    Rect available) {
  const Rect anchor = anchorOf(icon, cursor);
  const int centreX = anchor.x + anchor.width / 2;
  const bool lowerHalf = inLowerHalf(anchor, available);
  Point p;
  p.x = centreX - width / 2;
  p.y = lowerHalf ? anchor.y - kPopoverGap - height : anchor.y + anchor.height + kPopoverGap;
  p.x = clampInto(p.x, available.x, available.x + available.width - width);
  p.y = clampInto(p.y, available.y, available.y + available.height - height);
  return p;
}

int popoverMaxHeight(std::optional<Rect> icon, Point cursor, Rect available) {
  const Rect anchor = anchorOf(icon, cursor);
  const int room = inLowerHalf(anchor, available)
                       ? anchor.y - kPopoverGap - available.y
                       : available.y + available.height - (anchor.y + anchor.height + kPopoverGap);
  // Capping the minimum at the available height keeps the clamp's range valid: with 150 available,
  // the floor is 150 and not 200.
  const int floor = std::min(kPopoverMinRoom, available.height);
  return clampInto(room, floor, available.height);
}

}  // namespace app::present::shell
