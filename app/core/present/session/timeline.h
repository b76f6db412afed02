// The session timeline's geometry and legend. One time axis from the
// session's start to its end (the last sample while live, start + 1 ms
// without samples); everything it returns lies inside the width × height
// area, so the widget only fills and strokes.
#pragma once

#include <string_view>
#include <vector>

#include "core/appmodel/types.h"
#include "core/present/history/incident_detail.h"
#include "core/present/tokens.h"

namespace app::present::session {

using history::ChartPoint;

struct TimelineGeometry {
  struct Span {
    double x = 0, width = 0;  // full height, redSoft at 0.12
    bool operator==(const Span&) const = default;
  };
  // Incident spans in the order of the incidents: clamped to the axis, at
  // least 2 wide, never past the right edge. An incident wholly outside the
  // session draws none.
  std::vector<Span> incidents;
  // The latency line through the samples in order (green, 2 wide), in
  // runs: a sample in which nothing answered (no latency above 0, or 100 %
  // loss: the service stores such a sample with latency 0) is a gap, not a
  // fall to 0 ms, and ends the run before it. Empty without samples; a run
  // of one sample is drawn as a dot. The peak (at least 1) lies 5 below the
  // top and 0 ms would lie 5 above the bottom; x is kept inside the area.
  std::vector<std::vector<ChartPoint>> lines;
  // Left edges of the 2-wide amber marker bars; a marker before the start
  // or after the end is clipped away, one at the very end stays visible.
  std::vector<double> markers;
};
TimelineGeometry timelineGeometry(const SessionDetail& d, double width, double height);

struct LegendEntry {
  std::string_view label;  // "Latency", "Incident", "Marked lag"
  Token token;             // green, redSoft, amber
  bool operator==(const LegendEntry&) const = default;
};
// Latency always; Incident with at least one incident; Marked lag with at
// least one marker.
std::vector<LegendEntry> timelineLegend(const SessionDetail& d);

}  // namespace app::present::session
