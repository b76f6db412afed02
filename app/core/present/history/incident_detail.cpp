/*
 * Turns an incident into the texts, symbols and chart geometry of its detail view. The functions
 * keep no state: one picks what the view can show from what is loaded, others need just the
 * incident, and the chart needs the measurements before, during and after it. Chart coordinates
 * start at the top left, so a higher loss has a smaller y.
 */
#include "core/present/history/incident_detail.h"

#include <algorithm>
#include <cmath>

#include "core/present/confidence.h"
#include "core/present/history/incident_timestamp.h"
#include "core/present/history/rows.h"
#include "core/present/trouble_name.h"

namespace app::present::history {

// Data at hand wins over a pending fetch, so a listed incident is shown while its detail is still
// on the way.
DetailState detailState(bool haveDetail, bool inList, bool fetchPending) {
  if (haveDetail) return DetailState::detailed;
  if (inList) return DetailState::listed;
  return fetchPending ? DetailState::loading : DetailState::notFound;
}

std::string_view headline(const Incident& i) {
  using Tag = Verdict::CulpritTag;
  const Tag culprit = i.verdict.culprit;
  if (culprit == Tag::inconclusive || culprit == Tag::legacyOutside) return incidentTitle(i.classification);
  return troubleName(culprit);
}

std::string subheadline(const Incident& i) {
  std::string lead = i.isOngoing() ? std::string("ongoing")
                                   : "lasted " + IncidentTimestamp::duration(*i.durationMs());
  return lead + " \u00b7 confidence " + confidenceText(i.confidence);
}

std::array<TimingRow, 3> timingRows(const Incident& i, const TimeText& tt) {
  return {TimingRow{"Started", IncidentTimestamp::exact(i.startTs, tt)},
          TimingRow{"Ended", i.endTs ? IncidentTimestamp::exact(*i.endTs, tt) : "Still ongoing"},
          TimingRow{"Duration",
                    i.endTs ? IncidentTimestamp::duration(*i.durationMs()) : "In progress"}};
}

NetworkRow networkRow(const NetworkContextInfo& n) {
  NetworkRow row;
  switch (n.kind) {
    case NetworkContextInfo::Kind::wifi: row.symbol = "wifi"; break;
    case NetworkContextInfo::Kind::ethernet: row.symbol = "cable.connector"; break;
    case NetworkContextInfo::Kind::other: row.symbol = "network"; break;
  }
  row.name = n.displayName();
  // Only a negative dBm value counts as a reading; with 0 the signal text stays unset.
  if (n.kind == NetworkContextInfo::Kind::wifi && n.rssiDbm < 0) {
    row.signal = std::to_string(n.rssiDbm) + " dBm at the time";
  }
  return row;
}

std::string_view evidenceSymbol(bool passed) { return passed ? "checkmark" : "xmark"; }
Token evidenceToken(bool passed) { return passed ? Token::green : Token::red; }

bool hasSeries(const IncidentDetail& d) {
  return !d.before.empty() || !d.during.empty() || !d.after.empty();
}

LossChart lossChart(const IncidentDetail& d, double width, double height) {
  std::vector<double> loss;
  loss.reserve(d.before.size() + d.during.size() + d.after.size());
  // The lists are joined in time order, and the band's index arithmetic below depends on that
  // order.
  for (const auto* list : {&d.before, &d.during, &d.after}) {
    for (const auto& m : *list) {
      // An unusable value becomes 0 instead of being skipped, which keeps one point per
      // measurement and the indices in step with the lists.
      loss.push_back(std::isfinite(m.lossPct) && m.lossPct > 0 ? m.lossPct : 0);
    }
  }
  const size_t n = loss.size();
  // The floor of 1 keeps losses under 1 % low in the chart and rules out a division by zero when
  // all are 0.
  const double scale = std::max(1.0, n ? *std::max_element(loss.begin(), loss.end()) : 1.0);
  const double divisor = n > 1 ? static_cast<double>(n - 1) : 1.0;
  auto x = [&](size_t i) { return width * static_cast<double>(i) / divisor; };

  LossChart chart;
  chart.points.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    // This leaves 4 units free at top and bottom. With height 100 and scale 20, a loss of 0 lies
    // at y 96, 10 at 50 and 20 at 4.
    chart.points.push_back({x(i), (height - 4) - (loss[i] / scale) * (height - 8)});
  }
  chart.drawLine = n >= 2;
  if (!d.during.empty()) {
    const size_t before = d.before.size();
    // The band begins at the last point before the incident, so it includes the line leading into
    // it. With 3 measurements before, 2 during and 1 after, it spans indices 2 to 4, which at
    // width 100 is x 40 to 80.
    const size_t i0 = before > 0 ? before - 1 : 0;
    const size_t i1 = std::min(before + d.during.size() - 1, n - 1);
    // A span narrower than 2 units is widened around its centre, so a single measurement still
    // gives a visible band.
    const double w = std::max(x(i1) - x(i0), 2.0);
    const double centre = (x(i0) + x(i1)) / 2;
    chart.band = ChartRect{centre - w / 2, 0, w, height};
  }
  return chart;
}

}  // namespace app::present::history
