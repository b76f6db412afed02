// Whether what the application shows is the network measured now, and if
// not, why, in the words every view uses for it: the status header, the
// tray icon's tooltip and the overlay (which hides).
//
// Nothing that was not measured is ever shown as healthy: before the first
// status, while the service is not running or cannot probe, and while
// monitoring is paused, the views take the neutral grey and say which.
#pragma once

#include <string>
#include <string_view>

#include "core/appmodel/types.h"

namespace app::present::shell {

enum class Standing { live, connecting, serviceDown, cannotMeasure, paused };

// In this order: no service (not running, or no status yet), then a pause
// (the user's own choice, answered at once), then a service that cannot
// probe, else live.
Standing standing(const Status& status);

struct StandingText {
  std::string_view title;  // the header's title
  std::string detail;      // the line under it
  std::string_view badgeSymbol;
  // The tray's tooltip after the product name; it carries the detail on a
  // second line when the user has something to act on (a reason, a fix).
  std::string toolTip;
};

// The texts of a standing other than live (for live: empty texts).
StandingText standingText(const Status& status);

inline constexpr std::string_view kConnectingTitle = "Connecting\u2026";
inline constexpr std::string_view kServiceDownTitle = "Service not running";
inline constexpr std::string_view kIcmpRefusedTitle = "Can't measure \u2014 ICMP is not permitted";
inline constexpr std::string_view kCannotMeasureTitle = "Can't measure";
inline constexpr std::string_view kPausedTitle = "Recording paused";
// The kernel's default range lets no group open unprivileged ICMP sockets;
// this is the one command that allows it (setup writes it to sysctl.d).
inline constexpr std::string_view kIcmpFix =
    "Fix: sudo sysctl -w net.ipv4.ping_group_range=\"0 2147483647\"";
inline constexpr std::string_view kDaemonMissingReason = "zr-daemon was not found next to Korvanelle";

}  // namespace app::present::shell
