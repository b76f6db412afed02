/*
 * Turns the figures of a network report into the strings, colours and bar rectangles a panel
 * draws. The functions keep no state between calls and depend on their arguments alone, so they
 * can be called in any order. Two chains matter: trendBars thins its input through displayPoints
 * before laying out bars, and coveredSpanText words its span through spanWords and plural.
 */
#include "core/present/report/report_rules.h"

#include <algorithm>
#include <cmath>

#include "core/text/cformat.h"

namespace app::present::report {

namespace {

constexpr uint64_t kHourMs = 3'600'000;
constexpr uint64_t kMinuteMs = 60'000;

std::string plural(int64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// A span in the words of the picker: minutes below an hour, hours up to
// three days, whole days beyond when it is a whole number of days.
std::string spanWords(uint64_t ms) {
  if (ms < kHourMs) {
    // Half a unit is added before the integer division, which rounds to nearest: 90,000 ms gives
    // 120,000 / 60,000 = 2 minutes. A span under 30 s would round to 0, hence the floor of 1
    // below.
    auto minutes = static_cast<int64_t>((ms + kMinuteMs / 2) / kMinuteMs);
    return plural(std::max<int64_t>(minutes, 1), "minute", "minutes");
  }
  auto hours = static_cast<int64_t>((ms + kHourMs / 2) / kHourMs);
  // Tests the rounded hours: 96 gives "4 days", 100 leaves a remainder of 4 and stays "100 hours",
  // and 48 stays in hours because it is under 72.
  if (hours >= 72 && hours % 24 == 0) return plural(hours / 24, "day", "days");
  return plural(hours, "hour", "hours");
}

}  // namespace

Body bodyFor(bool hasReport, bool loading) {
  if (hasReport) return Body::report;
  return loading ? Body::loading : Body::unavailable;
}

std::string uptimeText(double pct) { return text::fixedWith(pct, 1, "%"); }

Token uptimeColor(double pct) {
  // NaN fails both comparisons and ends at redSoft.
  if (pct >= 99.5) return Token::green;
  if (pct >= 97) return Token::amber;
  return Token::redSoft;
}

std::string headlineSentence(const NetworkReport& r) {
  if (r.incidentCount == 0) {
    return "Your connection was healthy the whole window. Any lag you felt came from the other "
           "end.";
  }
  // The service counts whole minutes: incidents of seconds add up to 0.
  const std::string total = r.incidentMinutes == 0
                                ? std::string("under a minute in all")
                                : plural(r.incidentMinutes, "minute", "minutes") + " total";
  return "Healthy " + text::fixedWith(r.uptimePct, 1, "%") + " of the window \u2014 " +
         plural(r.incidentCount, "incident", "incidents") + ", " + total + ".";
}

std::array<Tile, 3> tiles(const NetworkReport& r) {
  // The count is tested before the minutes, so a report with 0 incidents and 7 minutes reads "0m",
  // in step with headlineSentence.
  std::string down = r.incidentCount == 0     ? "0m"
                     : r.incidentMinutes == 0 ? "<1m"
                                              : std::to_string(r.incidentMinutes) + "m";
  return {{
      {"INCIDENTS", std::to_string(r.incidentCount)},
      {"DOWN", std::move(down)},
      {"AVG PING", text::averageLatencyWith(r.avgLatencyMs, "ms")},
  }};
}

std::optional<uint64_t> worstHourStart(const NetworkReport& r) {
  // Written as a negated comparison so that a NaN loss is rejected too; `<= 0` would let it
  // through.
  if (!r.worstHourStartTs || !(r.worstHourLossPct > 0)) return std::nullopt;
  return r.worstHourStartTs;
}

std::string worstHourLine(std::string_view hourText, double lossPct) {
  return std::string(hourText) + " \u2014 " + text::fixedWith(lossPct, 1, "% average loss");
}

std::vector<NetworkReport::HourPoint> displayPoints(
    const std::vector<NetworkReport::HourPoint>& points) {
  const size_t n = points.size();
  if (n <= kMaxTrendBars) return points;
  // Rounded up so the cap holds: 49 points give 96 / 48 = 2 per bucket and 25 buckets, where
  // rounding down would give 1 and leave 49.
  const size_t bucket = (n + kMaxTrendBars - 1) / kMaxTrendBars;
  std::vector<NetworkReport::HourPoint> out;
  out.reserve((n + bucket - 1) / bucket);
  for (size_t start = 0; start < n; start += bucket) {
    const size_t end = std::min(start + bucket, n);
    NetworkReport::HourPoint p;
    p.hourStartTs = points[start].hourStartTs;
    // An hour without a reply has latency 0: it has no latency to average
    // in, and a bucket of such hours has none either (0 again).
    double sum = 0;
    size_t replied = 0;
    double maxLoss = points[start].avgLossPct;
    for (size_t i = start; i < end; ++i) {
      const double latency = points[i].avgLatencyMs;
      // NaN is not above 0, so it needs its own test; adding it makes the bucket's mean NaN, which
      // trendBars then draws at the minimum height.
      if (latency > 0 || std::isnan(latency)) {
        sum += latency;
        ++replied;
      }
      maxLoss = std::max(maxLoss, points[i].avgLossPct);
    }
    // Divides by the hours that replied, not by the bucket size: 0, 30 and 0 average to 30, not
    // 10.
    p.avgLatencyMs = replied > 0 ? sum / static_cast<double>(replied) : 0;
    p.avgLossPct = maxLoss;
    out.push_back(p);
  }
  return out;
}

std::vector<Bar> trendBars(const std::vector<NetworkReport::HourPoint>& points, double width,
                           double height) {
  const auto shown = displayPoints(points);
  const size_t c = shown.size();
  std::vector<Bar> bars;
  if (c == 0) return bars;
  // Starting at 1 keeps the height formula from dividing by 0 when no hour replied. Non-finite
  // latencies are skipped, since an infinite scale would flatten the other bars.
  double scale = 1;
  for (const auto& p : shown) {
    if (std::isfinite(p.avgLatencyMs)) scale = std::max(scale, p.avgLatencyMs);
  }
  // There is one gap fewer than bars; the early return guarantees that c is at least 1, so the
  // unsigned c - 1 cannot wrap.
  const double w = std::max(2.0, (width - kBarGap * static_cast<double>(c - 1)) /
                                     static_cast<double>(c));
  bars.reserve(c);
  for (size_t i = 0; i < c; ++i) {
    const auto& p = shown[i];
    double h = std::isfinite(p.avgLatencyMs) ? p.avgLatencyMs * height / scale : 0;
    h = std::max(2.0, h);
    Bar b;
    b.hourStartTs = p.hourStartTs;
    b.x = static_cast<double>(i) * (w + kBarGap);
    b.width = w;
    b.height = h;
    b.y = height - h;
    b.fill = p.avgLossPct > 1 ? Paint{Token::redSoft, 1} : Paint{Token::green, 0.75};
    bars.push_back(b);
  }
  return bars;
}

NetworkRowView networkRow(const NetworkReport::Row& row) {
  NetworkRowView v;
  switch (row.kind) {
    case NetworkContextInfo::Kind::wifi: v.symbol = "wifi"; break;
    case NetworkContextInfo::Kind::ethernet: v.symbol = "cable.connector"; break;
    case NetworkContextInfo::Kind::other: v.symbol = "network"; break;
  }
  v.name = row.name.empty() ? "Unknown network" : row.name;
  if (row.incidentCount >= 1) v.incidents = std::to_string(row.incidentCount) + "\u00d7";
  v.latency = text::averageLatencyWith(row.avgLatencyMs, "ms");
  return v;
}

std::optional<std::string> coveredSpanText(const NetworkReport& r, uint32_t windowHours) {
  // The order of the bounds must be checked before the subtraction, which is unsigned and would
  // wrap to a huge span.
  if (r.fromTs == 0 || r.toTs <= r.fromTs || windowHours == 0) return std::nullopt;
  const uint64_t covered = r.toTs - r.fromTs;
  // The service computes both bounds from one clock reading; a minute of
  // slack keeps a report that covers the whole window from reading short.
  if (covered + kMinuteMs >= uint64_t{windowHours} * kHourMs) return std::nullopt;
  const std::string span = spanWords(covered);
  return "Covers the last " + span + " only: history is kept for " + span + ".";
}

}  // namespace app::present::report
