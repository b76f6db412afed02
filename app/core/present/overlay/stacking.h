// Where the overlay goes in the window stack each time it is shown and each
// time another window may have been raised over it.
//
// The overlay floats over other applications' windows, full-screen games
// included, so it normally goes back to the top. The user's own dealings
// with this application are the exception: a popup of ours (the popover
// opened from the tray, a menu, a tooltip) and our window the user has just
// activated (an --open-route window, Incidents, Logs) stay above it, or the
// card would cover the very thing the user asked to see.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace app::present::overlay {

// A window of this application other than the overlay, as the window
// system knows it.
struct OwnWindow {
  uint64_t id = 0;
  bool popup = false;  // override-redirect: popover, menu, tooltip
  bool visible = false;
};

struct StackingPlan {
  // Back to the top of the stack, over every other window.
  bool raise = false;
  // Otherwise directly beneath the lowest of these windows (which are above
  // everything else the user has), in the order given.
  std::vector<uint64_t> stayBelow;
  bool operator==(const StackingPlan&) const = default;
};

// `active`: the window the window manager calls active (_NET_ACTIVE_WINDOW),
// if any. Visible popups of ours are kept above the overlay; so is our
// active window. A hidden window never counts, and neither does an active
// window that is not ours (a game): the overlay then goes to the top.
StackingPlan overlayStacking(const std::vector<OwnWindow>& own, std::optional<uint64_t> active);

}  // namespace app::present::overlay
