// The footer of the Now panel: pause or resume recording (with how long the
// service has been monitoring), and quit.
#pragma once

#include <string>
#include <string_view>

#include "core/appmodel/types.h"

namespace app::present::popover {

// "paused" while paused; "off" while the service is not running, "—"
// while no status has come; else "on · {h}h {m}m" from the uptime with
// integer division: hours not capped, minutes 0 to 59, seconds dropped.
std::string uptimeLabel(const Status& status);

enum class PauseAction { pause, resume };

struct FooterLook {
  std::string pauseTitle;  // "Pause recording" or "Resume recording"
  std::string uptime;
  PauseAction pauseAction = PauseAction::pause;  // what a click on the row does
  bool operator==(const FooterLook&) const = default;
};

// Both rows act at any time: pausing and resuming change the shown status
// at once, even before the service has answered (or without a service).
FooterLook footerLook(const Status& status);

inline constexpr std::string_view kQuitTitle = "Quit Korvanelle";
// The quit shortcut as a Linux desktop writes it (Ctrl+Q, where a Mac
// shows ⌘Q).
inline constexpr std::string_view kQuitShortcut = "Ctrl+Q";

// Layout, in logical pixels.
struct FooterGeometry {
  static constexpr int pad = 7;  // around the two rows
  static constexpr int rowPadH = 10, rowPadV = 8;
  static constexpr double cornerRadius = 8;
  static constexpr double titlePx = 12.5, rightPx = 11;
};

}  // namespace app::present::popover
