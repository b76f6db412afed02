// What the network report panel shows, computed from one NetworkReport: the
// window picker, the body by state, the uptime headline and its colour, the
// sentence under it, the three tiles, the worst-hour line, the thinned
// latency trend and its bar geometry, the per-network rows, and the line
// that says which span the report really covers when the service's
// retention is shorter than the window asked for.
//
// Figures that are not finite show kNoValue ("---") where a whole number
// or a decimal would stand; they are never cast to integers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/appmodel/types.h"
#include "core/present/tokens.h"

namespace app::present::report {

// The three windows of the picker, in order.
struct WindowChoice {
  uint32_t hours;
  std::string_view title;
};
inline constexpr std::array<WindowChoice, 3> kWindowChoices{{
    {24, "24 hours"},
    {48, "48 hours"},
    {168, "7 days"},
}};
inline constexpr uint32_t kDefaultWindowHours = 24;

// Under the picker: the report when one is held (it stays on screen while a
// newer window loads), else the loading text, else the unavailable text.
enum class Body { report, loading, unavailable };
Body bodyFor(bool hasReport, bool loading);
inline constexpr std::string_view kLoadingText = "Crunching the numbers\u2026";
inline constexpr std::string_view kUnavailableText =
    "No report available \u2014 monitoring isn't running.";

// "%.1f%%" of the uptime ("99.5%").
std::string uptimeText(double pct);
// Compares the unrounded value: ≥ 99.5 green, ≥ 97 amber, else redSoft (so
// 99.46 reads "99.5%" in amber).
Token uptimeColor(double pct);

// "Your connection was healthy the whole window. …" without incidents,
// else "Healthy 99.3% of the window — 2 incidents, 9 minutes total." (one
// incident, one minute: singular; incidents that add up to less than a
// whole minute: "…, under a minute in all.").
std::string headlineSentence(const NetworkReport& r);

// INCIDENTS, DOWN and AVG PING, in that order. DOWN is the whole minutes,
// "0m" without incidents and "<1m" for incidents shorter than a minute in all.
struct Tile {
  std::string_view label;
  std::string value;
  bool operator==(const Tile&) const = default;
};
std::array<Tile, 3> tiles(const NetworkReport& r);

// The worst hour's start when the line is shown: a start is present and its
// loss is above 0.
std::optional<uint64_t> worstHourStart(const NetworkReport& r);
// `hourText` (the start through the "EEE HH:mm" formatter) + " — " + the
// loss as "%.1f" + "% average loss".
std::string worstHourLine(std::string_view hourText, double lossPct);

// Section labels, shown only when their section is.
inline constexpr std::string_view kWorstHourLabel = "WORST HOUR";
inline constexpr std::string_view kTrendLabel = "LATENCY TREND";
inline constexpr std::string_view kNetworksLabel = "BY NETWORK";

// At most 48 points: more are grouped in buckets of ⌈n ÷ 48⌉ consecutive
// points (the last may be shorter), each becoming one point with its first
// hour, the mean latency and the largest loss of the bucket.
inline constexpr size_t kMaxTrendBars = 48;
std::vector<NetworkReport::HourPoint> displayPoints(
    const std::vector<NetworkReport::HourPoint>& points);

// One trend bar in a box of the given width and height, y downwards.
struct Bar {
  uint64_t hourStartTs = 0;  // identity
  double x = 0, y = 0, width = 0, height = 0;
  Paint fill;  // redSoft when the hour's loss is above 1 %, else green at 0.75
  bool operator==(const Bar&) const = default;
};
inline constexpr double kTrendHeight = 44;
inline constexpr double kBarGap = 2;
inline constexpr double kBarCornerRadius = 1.5;
// Bars of displayPoints(points), 2 apart from the leading edge, standing on
// the bottom edge; width (W − 2(c − 1)) ÷ c and height latency × H ÷ M,
// each at least 2, where M is the largest latency (at least 1).
std::vector<Bar> trendBars(const std::vector<NetworkReport::HourPoint>& points, double width,
                           double height = kTrendHeight);

// One "BY NETWORK" row.
struct NetworkRowView {
  std::string_view symbol;            // "wifi", "cable.connector", "network"
  std::string name;                   // "Unknown network" when empty
  std::optional<std::string> incidents;  // "2×" only with 1 or more
  std::string latency;                // whole ms toward zero + "ms"
  bool operator==(const NetworkRowView&) const = default;
};
NetworkRowView networkRow(const NetworkReport::Row& row);

// When the report covers less than the window asked for (the service caps
// every window at its retention), one line naming the span it covers, from
// the report's own bounds: "Covers the last 2 hours only: history is kept
// for 2 hours." Nothing when it covers the whole window or its bounds are
// not usable.
std::optional<std::string> coveredSpanText(const NetworkReport& r, uint32_t windowHours);

}  // namespace app::present::report
