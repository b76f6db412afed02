/*
 * Maps a debug tab or a link state to its fixed wording, and flattens log text so that one entry
 * fills one row.
 */
#include "core/present/logs/logs_view.h"

namespace app::present::logs {

std::string tabTitle(app::logs::DebugTab tab) {
  return tab == app::logs::DebugTab::metrics ? "Metrics" : "Service";
}

std::string emptyText(app::logs::DebugTab tab) {
  if (tab == app::logs::DebugTab::metrics) return "Waiting for ticks…";
  return "No monitoring output yet.\n"
         "The log is captured only when the app launches the monitoring service itself "
         "(a shipped build); a manually-run one logs to its terminal.";
}

LinkBadge linkBadge(link::ConnectionLink link) {
  switch (link) {
    case link::ConnectionLink::connected: return {"Connected", Token::green};
    case link::ConnectionLink::reconnecting: return {"Reconnecting…", Token::amber};
    case link::ConnectionLink::down: return {"Disconnected", Token::red};
  }
  // Reached only by a value outside the enum, which is shown as disconnected.
  return {"Disconnected", Token::red};
}

std::string displayLine(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    // Each break is replaced one for one, so the length is kept and "\r\n" leaves two blanks. In
    // UTF-8 neither byte occurs inside a longer character.
    if (c == '\n' || c == '\r') c = ' ';
  }
  return out;
}

}  // namespace app::present::logs
