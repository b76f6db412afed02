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
  // The latency line through the samples in order (green, 2 wide); empty
  // without samples. A latency of 0 lies 5 above the bottom, the peak (at
  // least 1) 5 below the top; x is kept inside the area.
  std::vector<ChartPoint> line;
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
