// What the Logs window shows besides the lines themselves: its title, the
// tab names, the text of an empty feed and the link badge in its header.
#pragma once

#include <string>

#include "core/link/event_connection.h"
#include "core/logs/log_feed.h"
#include "core/present/tokens.h"

namespace app::present::logs {

inline constexpr const char* kWindowTitle = "Korvanelle — Logs";
inline constexpr int kWidth = 480, kHeight = 400;
inline constexpr int kMinWidth = 400, kMinHeight = 280;

// "Metrics" or "Service".
std::string tabTitle(app::logs::DebugTab tab);

// What an empty feed says; the Service tab's text has two lines.
std::string emptyText(app::logs::DebugTab tab);

struct LinkBadge {
  std::string text;
  Token dot;
  bool operator==(const LinkBadge&) const = default;
};
// Connected (green), Reconnecting… (amber), Disconnected (red).
LinkBadge linkBadge(link::ConnectionLink link);

// One line as the feed view shows it: a line break inside the text would
// split one line into two rows, so it becomes a blank.
std::string displayLine(const std::string& text);

}  // namespace app::present::logs
