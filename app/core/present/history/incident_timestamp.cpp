/*
 * Turns incident timestamps and lengths in milliseconds into text, leaving the zone and the
 * calendar to the TimeText passed in.
 */
#include "core/present/history/incident_timestamp.h"

#include "core/text/cformat.h"

namespace app::present::history {

std::string IncidentTimestamp::day(uint64_t ms, uint64_t nowMs, const TimeText& tt) {
  // Day numbers are compared, not elapsed time, so the wording changes at local midnight and
  // "Yesterday" also works across a month or year end.
  const int64_t d = daysFromCivil(tt.localDay(ms));
  const int64_t today = daysFromCivil(tt.localDay(nowMs));
  if (d == today) return "Today";
  if (d == today - 1) return "Yesterday";
  return tt.pattern(ms, "MMM d");
}

std::string IncidentTimestamp::clock(uint64_t ms, const TimeText& tt) {
  return tt.pattern(ms, "HH:mm:ss");
}

std::string IncidentTimestamp::exact(uint64_t ms, const TimeText& tt) {
  return tt.pattern(ms, "yyyy-MM-dd HH:mm:ss.SSS zzz");
}

std::string IncidentTimestamp::duration(uint64_t ms) {
  if (ms <= 999) return std::to_string(ms) + " ms";
  const double seconds = static_cast<double>(ms) / 1000;
  if (seconds < 60) return text::fixed(seconds, 1) + " s";
  // Whole division drops the rest: 119,999 ms gives "1m 59s", not "2m 0s".
  return std::to_string(ms / 60'000) + "m " + std::to_string(ms / 1000 % 60) + "s";
}

}  // namespace app::present::history
