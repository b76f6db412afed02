/*
 * Builds the strings, symbol names and colour tokens of the history lists from session and
 * incident values, holding no state between calls. Parts of a row are joined with a middle dot.
 * Incident clocks and durations go through IncidentTimestamp, while session lengths are counted
 * here in whole minutes. isOngoing() must be asked before durationMs() is dereferenced, since an
 * ongoing incident takes the other branch.
 */
#include "core/present/history/rows.h"

#include "core/present/history/incident_timestamp.h"
#include "core/present/popover/retention.h"
#include "core/present/trouble_name.h"
#include "core/text/cformat.h"

namespace app::present::history {

std::string_view sectionTitle(Section s) {
  return s == Section::sessions ? "Sessions" : "Incidents";
}

std::string sessionSubtitle(const SessionSummary& s, uint64_t nowMs, const TimeText& tt) {
  // Integer division drops the seconds: 119'000 ms gives 1 and 120'000 ms gives 2. Anything under
  // 60'000 ms gives 0, which the next line lifts to 1.
  uint64_t minutes = s.durationMs(nowMs) / 60'000;
  if (minutes == 0) minutes = 1;
  const std::string length = std::to_string(minutes) + "m";
  if (s.isActive()) return "Session live \u00b7 " + length;
  return tt.shortTime(s.startTs) + " \u00b7 " + length + " \u00b7 " + s.grade();
}

std::string_view incidentTitle(IncidentClass c) { return troubleName(c); }

std::string_view incidentSymbol(IncidentClass c) {
  switch (c) {
    case IncidentClass::localNetwork: return "wifi.exclamationmark";
    case IncidentClass::ispOrUpstream: return "network.slash";
    case IncidentClass::dns: return "textformat.abc.dottedunderline";
    case IncidentClass::gateway: return "router";
    case IncidentClass::remoteService: return "server.rack";
    // Leaves the switch for the fallback below, which also covers a value outside the enum.
    case IncidentClass::indeterminate: break;
  }
  return "exclamationmark.triangle";
}

Token incidentDotToken(const Incident& i) { return i.isOngoing() ? Token::red : Token::textTertiary; }

std::string incidentTimeRange(const Incident& i, uint64_t nowMs, const TimeText& tt) {
  return IncidentTimestamp::day(i.startTs, nowMs, tt) + " \u00b7 " +
         IncidentTimestamp::clock(i.startTs, tt) + " \u2192 " +
         (i.endTs ? IncidentTimestamp::clock(*i.endTs, tt) : std::string("now"));
}

namespace {
// rounded() comes back empty for NaN, and the placeholder stands in for the digits only. The
// caller still appends the unit, giving "---%".
std::string roundedOrPlaceholder(double v) {
  auto whole = text::rounded(v);
  return whole ? std::to_string(*whole) : std::string(text::kNoValue);
}
}  // namespace

std::string metricSummary(const Incident& i) {
  std::string out = i.isOngoing() ? std::string("In progress")
                                  : IncidentTimestamp::duration(*i.durationMs());
  out += " \u00b7 " + roundedOrPlaceholder(i.peak.lossPct) + "% peak loss";
  if (i.peak.latencyMs) out += " \u00b7 " + roundedOrPlaceholder(*i.peak.latencyMs) + " ms";
  return out;
}

HistorySummary historySummary(const std::vector<Incident>& incidents) {
  bool anyOngoing = false;
  uint64_t total = 0;
  for (const auto& i : incidents) {
    if (i.isOngoing()) {
      anyOngoing = true;
    } else {
      // Durations are summed even where incidents overlap. Ongoing ones add nothing here but still
      // count in n, so one ongoing plus one of 4'200 ms reads "2 incidents · 4.2 s total".
      total += *i.durationMs();
    }
  }
  const size_t n = incidents.size();
  HistorySummary out;
  out.symbol = anyOngoing ? "exclamationmark.circle.fill" : "clock.badge.checkmark";
  out.token = anyOngoing ? Token::red : Token::green;
  out.text = std::to_string(n) + (n == 1 ? " incident" : " incidents") + " \u00b7 " +
             IncidentTimestamp::duration(total) + " total";
  return out;
}

std::string incidentsEmptyBody(int64_t retentionHours) {
  return "No incidents in the last " + popover::retentionLabel(retentionHours) +
         ".\nWe'll log anything that goes wrong.";
}

}  // namespace app::present::history
