// What the session recap shows: its state, the hero's status and change
// lines, the three tiles, the three insight rows, the marked moments with
// the figures of the nearest sample, and the recorded issues. The score's
// colour, text and ring come from score.h.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/appmodel/types.h"
#include "core/present/time_text.h"
#include "core/present/tokens.h"

namespace app::present::session {

// The panel waits for its detail ("Building recap…"); a fetch that failed or
// timed out says so and offers a retry instead of waiting for ever.
enum class RecapState { loading, failed, ready };
RecapState recapState(bool haveDetail, bool fetchPending);
inline constexpr std::string_view kLoadingText = "Building recap\u2026";
inline constexpr std::string_view kFailedText = "Could not load this recap.";
inline constexpr std::string_view kRetryTitle = "Try Again";

// "Session live" while the session is open, else its grade.
std::string statusLine(const SessionSummary& s);

// "+5 vs previous session" in green, "-3 vs previous session" in amber;
// nothing when the delta is absent or 0.
struct ChangeLine {
  std::string text;
  Token token;
};
std::optional<ChangeLine> changeLine(const SessionSummary& s);

// STABLE "97.5%", P95 PING "42ms" (cut toward zero), LOSS "0.3%"; each an
// em dash without enough data, "---" when a figure is not finite.
struct Tile {
  std::string_view title;
  std::string value;
};
std::array<Tile, 3> tiles(const SessionSummary& s);

// The WHY sentence for the session's dominant culprit.
std::string_view culpritText(Culprit c);

// WHAT HAPPENED (the headline), WHY (culpritText), WHAT TO DO (the
// recommendation), each with its symbol.
struct Insight {
  std::string_view title;
  std::string_view symbol;
  std::string text;
};
std::array<Insight, 3> insights(const SessionSummary& s);

// The sample whose time is nearest to `ts`; of two equally near the one
// earlier in the list. Nothing for an empty timeline.
std::optional<size_t> nearestSample(const std::vector<IncidentMeasurement>& timeline, uint64_t ts);

// "48ms · 3% loss" (both cut toward zero), redSoft from 2 % loss on, else
// textLabel.
struct MarkerFigures {
  std::string text;
  Token token;
};
MarkerFigures markerFigures(const IncidentMeasurement& sample);

// One row under "MOMENTS YOU MARKED": the time of day (standard time style)
// and, when the timeline has samples, the nearest sample's figures.
struct MarkerRow {
  std::string time;
  std::optional<MarkerFigures> figures;
};
MarkerRow markerRow(const LagMarker& m, const std::vector<IncidentMeasurement>& timeline,
                    const TimeText& tt);

// One row under "RECORDED ISSUES": the verdict and the start's time of day.
struct IssueRow {
  std::string verdict;
  std::string time;
};
IssueRow issueRow(const Incident& i, const TimeText& tt);

}  // namespace app::present::session
