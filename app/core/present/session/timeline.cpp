/*
 * Turns a session's samples, incidents and markers into shapes for an area of the given size, and
 * lists the matching legend entries. The time axis is settled first, then the peak latency of the
 * answered samples; spans, line runs and marker bars are then placed on that one axis.
 */
#include "core/present/session/timeline.h"

#include <algorithm>
#include <cmath>

namespace app::present::session {

namespace {
constexpr double kMinSpanWidth = 2;
constexpr double kMarkerWidth = 2;

// Nothing answered in this sample: no usable latency, or every probe lost.
bool isGap(const IncidentMeasurement& m) {
  // Written as negations so that a NaN loss counts as a gap too.
  return !(std::isfinite(m.latencyMs) && m.latencyMs > 0) || !(m.lossPct < 100);
}
}  // namespace

TimelineGeometry timelineGeometry(const SessionDetail& d, double width, double height) {
  const uint64_t start = d.summary.startTs;
  uint64_t end = d.summary.endTs      ? *d.summary.endTs
                 : !d.timeline.empty() ? d.timeline.back().ts
                                       : start + 1;
  // An end before the start is drawn as a session of no length.
  if (end < start) end = start;
  // The times are unsigned, so this subtraction relies on the clamp above; the floor of 1 keeps
  // the divisions by span from dividing by zero.
  const double span = static_cast<double>(end - start > 0 ? end - start : 1);
  const double w = std::max(width, 0.0);
  // Times outside the axis are pinned to its edges.
  auto x = [&](uint64_t t) {
    if (t <= start) return 0.0;
    if (t >= end) return w;
    return static_cast<double>(t - start) / span * w;
  };
  double peak = 1;
  for (const auto& s : d.timeline) {
    if (!isGap(s)) peak = std::max(peak, s.latencyMs);
  }

  TimelineGeometry g;
  for (const auto& inc : d.incidents) {
    const uint64_t s = std::max(inc.startTs, start);
    const uint64_t e = std::min(inc.endTs.value_or(end), end);
    // Clamping leaves an incident wholly outside the axis with its end before its start. One that
    // only touches an edge has e equal to s and still gets the minimum width.
    if (e < s) continue;
    const double width = std::max(static_cast<double>(e - s) / span * w, kMinSpanWidth);
    // A span widened at the right edge moves left to fit: with w 720, an incident at the very end
    // gets x 718 and width 2.
    const double left = std::max(0.0, std::min(x(s), w - width));
    g.incidents.push_back({left, std::min(width, std::max(w, kMinSpanWidth))});
  }
  bool inRun = false;
  for (const auto& s : d.timeline) {
    if (isGap(s)) {
      inRun = false;
      continue;
    }
    if (!inRun) g.lines.emplace_back();
    inRun = true;
    // With height 76 and peak 60, a latency of 20 gives 76 - 20 / 60 * 66 - 5 = 49.
    g.lines.back().push_back({x(s.ts), height - s.latencyMs / peak * (height - 10) - 5});
  }
  for (const auto& m : d.markers) {
    if (m.ts < start || m.ts > end) continue;
    g.markers.push_back(std::max(0.0, std::min(x(m.ts), w - kMarkerWidth)));
  }
  return g;
}

std::vector<LegendEntry> timelineLegend(const SessionDetail& d) {
  std::vector<LegendEntry> out{{"Latency", Token::green}};
  if (!d.incidents.empty()) out.push_back({"Incident", Token::redSoft});
  if (!d.markers.empty()) out.push_back({"Marked lag", Token::amber});
  return out;
}

}  // namespace app::present::session
