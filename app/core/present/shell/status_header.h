// What the status header at the top of the popover shows for one status:
// the badge, the title, the two pills and the verdict line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/appmodel/types.h"
#include "core/present/tokens.h"

namespace app::present::shell {

// A capsule with a short bold text ("losing packets", "ISP / upstream").
struct HeaderPill {
  std::string text;
  Token textColor = Token::textTertiary;
  Paint background;
  bool operator==(const HeaderPill&) const = default;
};

struct StatusHeaderLook {
  // The round badge: red with "exclamationmark" only in an incident, else
  // green with "checkmark" (a degraded status keeps the green badge); grey
  // with the standing's symbol whenever nothing is measured.
  Paint badgeFill;
  std::string_view badgeSymbol;
  Token badgeSymbolColor = Token::green;
  Token glowColor = Token::green;
  bool glowActive = false;  // the glow breathes while monitoring runs

  std::string_view title;
  std::optional<HeaderPill> lossPill;
  std::optional<HeaderPill> culpritPill;
  std::string verdict;
  bool operator==(const StatusHeaderLook&) const = default;
};

// While nothing is measured, the standing's title ("Connecting…", "Service
// not running", "Can't measure — ICMP is not permitted", "Recording
// paused"); else by the display state: "Network healthy", "Minor
// slowdown", or in an incident the trouble's name from the verdict's
// culprit (core/present/trouble_name.h: "ISP or upstream issue").
std::string_view headerTitle(const Status& status);

// The "losing packets" pill: monitoring runs and at least one probe in a
// row was lost.
bool losingPackets(const Status& status);

// The party the header names: nothing while the display state is healthy,
// else the verdict's culprit as a short label ("local network", "DNS", ...).
std::optional<std::string_view> culpritLabel(const Status& status);

// While nothing is measured: no pills, no glow, and the standing's line
// instead of the service's verdict (a paused service still sends its last
// "Monitoring controls are healthy.", which is no longer true).
StatusHeaderLook statusHeaderLook(const Status& status);

// Layout in logical pixels.
struct StatusHeaderGeometry {
  static constexpr int padLeft = 16, padRight = 16, padTop = 16, padBottom = 13;
  static constexpr int spacing = 11;       // badge to text column
  static constexpr int badgeDiameter = 34;
  static constexpr double badgeSymbolPx = 15;
  static constexpr double titlePx = 14.5;
  static constexpr int titleMaxLines = 2;
  static constexpr int titleRowSpacing = 6;  // title and pills
  static constexpr double pillPx = 9.5;
  static constexpr int pillPadH = 6, pillPadV = 2;
  static constexpr int columnSpacing = 1;  // title row to verdict
  static constexpr double verdictPx = 11.5;
  static constexpr int verdictMaxLines = 2;
};

}  // namespace app::present::shell
