// What the history lists show: the session and incident rows, the line
// above the incidents and the two empty states. Pure functions of the
// model's values; times through the injected TimeText.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/appmodel/types.h"
#include "core/present/time_text.h"
#include "core/present/tokens.h"

namespace app::present::history {

enum class Section { sessions, incidents };
inline constexpr Section kSections[] = {Section::sessions, Section::incidents};
std::string_view sectionTitle(Section s);  // "Sessions", "Incidents"

// Session rows take their symbol, score text and colour from
// core/present/session/score.h (activitySymbol, scoreText, scoreToken).

// Whole minutes of the session, at least 1. Live: "Session live · 3m";
// ended: start in the short time style + " · 3m · " + grade ("21:04 · 3m · Good").
std::string sessionSubtitle(const SessionSummary& s, uint64_t nowMs, const TimeText& tt);

// The class's trouble name (core/present/trouble_name.h), the same the
// popover and the overlay give the live incident. Also the incident
// detail's headline.
std::string_view incidentTitle(IncidentClass c);
// "wifi.exclamationmark", "network.slash", "textformat.abc.dottedunderline",
// "router", "exclamationmark.triangle", "server.rack".
std::string_view incidentSymbol(IncidentClass c);
// red while ongoing, textTertiary once ended.
Token incidentDotToken(const Incident& i);
// day · start clock → end clock, or "→ now" while ongoing:
// "Yesterday · 23:58:10 → 00:01:02".
std::string incidentTimeRange(const Incident& i, uint64_t nowMs, const TimeText& tt);
// "In progress" or the duration, then the peak loss (rounded half away from
// zero) and, when known, the peak latency (rounded the same way):
// "4.2 s · 3% peak loss · 180 ms". A figure that is not finite shows "---".
std::string metricSummary(const Incident& i);

// The line above the incident rows.
struct HistorySummary {
  std::string_view symbol;  // "exclamationmark.circle.fill" or "clock.badge.checkmark"
  Token token;              // red when any incident is ongoing, else green
  std::string text;         // "3 incidents · 1m 12s total" (ended incidents only)
};
HistorySummary historySummary(const std::vector<Incident>& incidents);

// Empty states.
inline constexpr std::string_view kSessionsEmptySymbol = "gamecontroller";
inline constexpr std::string_view kSessionsEmptyTitle = "Your first recap is automatic";
inline constexpr std::string_view kSessionsEmptyBody =
    "Start a game, call, or cloud session. Korvanelle will score it privately when it ends.";
inline constexpr std::string_view kIncidentsEmptySymbol = "checkmark.seal";
inline constexpr std::string_view kIncidentsEmptyTitle = "Smooth sailing";
// "No incidents in the last 2 hours.\nWe'll log anything that goes wrong."
std::string incidentsEmptyBody(int64_t retentionHours);

}  // namespace app::present::history
