// Where the popover opens and when a tray click may open it.
//
// Placement: centred under the tray icon with a small gap, or above it when
// the icon sits in the lower half of the screen (a panel at the bottom);
// without a usable icon geometry (a StatusNotifierItem host never gives
// one) the cursor stands in for the icon. The result is kept inside the
// screen's available area. Coordinates are Qt's: y grows downwards.
//
// Height: the popover is never taller than the room between the gap under
// (or above) its anchor and the available area's far edge, so it neither
// leaves the screen nor covers the icon (at 200 % a laptop screen is short);
// what does not fit scrolls.
//
// Reopening: a click on the tray icon while the popover is open first
// closes it as an outside click, then arrives as an activation; an
// activation within kReopenGuard of such a close is that same click and
// must not open the popover again.
#pragma once

#include <chrono>
#include <optional>

namespace app::present::shell {

struct Point {
  int x = 0, y = 0;
  bool operator==(const Point&) const = default;
};
struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
  bool empty() const { return width <= 0 || height <= 0; }
};

inline constexpr int kPopoverWidth = 324;
inline constexpr int kPopoverGap = 4;

// The popover's top-left corner. `icon` counts only when not empty.
Point popoverOrigin(std::optional<Rect> icon, Point cursor, int width, int height,
                    Rect available);

// The tallest the popover may be when opened from `icon` (or `cursor`).
// Never more than the available height, and never less than
// kPopoverMinRoom (or the available height, when that is less): an anchor
// hard against the far edge still leaves a usable popover, placed over it.
int popoverMaxHeight(std::optional<Rect> icon, Point cursor, Rect available);
inline constexpr int kPopoverMinRoom = 200;

inline constexpr std::chrono::milliseconds kReopenGuard{250};

class ReopenGuard {
 public:
  using Time = std::chrono::steady_clock::time_point;
  // The popover closed because of a click outside it.
  void closedByOutsideClick(Time at) { closedAt_ = at; }
  // Whether a tray activation at `now` may open the popover.
  bool mayOpen(Time now) const { return !closedAt_ || now - *closedAt_ >= kReopenGuard; }

 private:
  std::optional<Time> closedAt_;
};

}  // namespace app::present::shell
