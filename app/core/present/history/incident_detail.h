// What the incident detail shows besides the route: the state of the panel,
// the headline and subheadline, the timing and network rows, the evidence
// marks and the geometry of the packet-loss chart.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/appmodel/types.h"
#include "core/present/time_text.h"
#include "core/present/tokens.h"

namespace app::present::history {

// Which of its states the panel is in. A detail that arrived wins; without
// one an incident from the model's list is shown at once; an id that is in
// neither reads "Loading…" while its fetch runs and "Incident not found"
// once it has failed. The panel drops the old detail when its id changes.
enum class DetailState { loading, notFound, listed, detailed };
DetailState detailState(bool haveDetail, bool inList, bool fetchPending);
inline constexpr std::string_view kLoadingText = "Loading\u2026";
inline constexpr std::string_view kNotFoundText = "Incident not found";

// The headline names the party the stored verdict blames, in the same words
// as every other view (troubleName): "Local network issue" for a router or
// Wi-Fi verdict, "ISP or upstream issue", "DNS lookups failing", "Remote
// service issue"; a verdict that names no party (inconclusive, or an older
// row's) takes its class's title.
std::string_view headline(const Incident& i);

// "lasted 4.2 s · confidence 80%" or "ongoing · confidence 29%" (the
// percent through confidenceText, so a 32-bit 0.29 reads 29).
std::string subheadline(const Incident& i);

struct TimingRow {
  std::string_view label;  // "Started", "Ended", "Duration"
  std::string value;
};
// Started: exact start. Ended: exact end or "Still ongoing". Duration: the
// duration or "In progress".
std::array<TimingRow, 3> timingRows(const Incident& i, const TimeText& tt);

struct NetworkRow {
  std::string_view symbol;            // "wifi", "cable.connector", "network"
  std::string name;                   // displayName()
  std::optional<std::string> signal;  // "-61 dBm at the time", Wi-Fi below 0 only
};
NetworkRow networkRow(const NetworkContextInfo& n);

// "checkmark" in green for a passed check, "xmark" in red for a failed one.
std::string_view evidenceSymbol(bool passed);
Token evidenceToken(bool passed);

// At least one of before, during and after holds a measurement: the
// packet-loss section is shown.
bool hasSeries(const IncidentDetail& d);

struct ChartPoint {
  double x = 0, y = 0;
  bool operator==(const ChartPoint&) const = default;
};
struct ChartRect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ChartRect&) const = default;
};

// The loss around the incident drawn in a width × height area: points
// spread evenly by index (before, during, after), the scale the largest loss
// but at least 1, 0 % at 4 above the bottom and the largest 4 below the top.
// The line is drawn only from two points on; the band (redTint 0.14, full
// height) only when `during` is not empty, from the last point before the
// incident to the last point in it, at least 2 wide. A loss that is not
// finite, or below 0, counts as 0.
struct LossChart {
  std::vector<ChartPoint> points;
  bool drawLine = false;
  std::optional<ChartRect> band;
};
LossChart lossChart(const IncidentDetail& d, double width, double height);

}  // namespace app::present::history
