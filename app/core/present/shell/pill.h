// What the tray item shows: the status pill's text and the tray icon's face.
//
// The pill's text: during an incident the packet loss, whatever metric the
// user chose (A = the smoothed loss × 100 rounded half away from zero,
// B = the window's loss cut toward zero, the larger of the two followed by
// "%"); otherwise by the menu-bar metric: ping "23ms" (cut toward zero;
// "---" without a latency), loss "4%" (cut), none: no text. A figure that
// is not finite, or too large for a whole number, shows "---" and never
// becomes an integer.
//
// A tray slot is square, so the icon carries the figure alone (no unit) on
// a dark backplate beside the state dot; the tooltip names the application
// and carries the whole figure ("Korvanelle — 23 ms", "Korvanelle — 13%").
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/appmodel/types.h"
#include "core/present/tokens.h"

namespace app::present::shell {

struct Pill {
  std::string figure;     // "23", "13", or "---"
  std::string_view unit;  // "ms", "%", or empty after the placeholder
  std::string text() const { return figure + std::string(unit); }
  bool operator==(const Pill&) const = default;
};

std::optional<Pill> pill(const Status& status, MenuBarMetric metric);
std::optional<std::string> pillText(const Status& status, MenuBarMetric metric);

// The icon of a display state: the image the state is drawn as, and the
// colour of the dot that stands in for it.
struct StateIcon {
  std::string_view imageName;  // "MenuBarPulse-healthy", "-degraded", "-incident"
  Token dot;
  bool operator==(const StateIcon&) const = default;
};
StateIcon stateIcon(ConnectionState displayState);

// Everything the tray item draws. Two equal faces draw the same icon: the
// tray redraws only when the face changes.
struct TrayFace {
  ConnectionState state = ConnectionState::healthy;
  std::optional<std::string> figure;  // absent: the dot alone
  std::string toolTip;                // product name, then the figure when there is one
  // Nothing is measured: a grey dot without a figure, whatever `state`
  // says, and the tooltip says why ("Korvanelle — Recording paused").
  bool neutral = false;
  bool operator==(const TrayFace&) const = default;
};
TrayFace trayFace(const Status& status, MenuBarMetric metric);

// The dot's colour: the state's, or the neutral grey.
Token trayDot(const TrayFace& face);

inline constexpr std::string_view kProductName = "Korvanelle";

}  // namespace app::present::shell
