// The four time texts of an incident, shared by the history list and the
// incident detail.
#pragma once

#include <cstdint>
#include <string>

#include "core/present/time_text.h"

namespace app::present::history {

struct IncidentTimestamp {
  // "Today" on the calendar day of `nowMs`, "Yesterday" on the day before
  // (both in the user's zone), otherwise "MMM d" ("Mar 7").
  static std::string day(uint64_t ms, uint64_t nowMs, const TimeText& tt);
  // "HH:mm:ss".
  static std::string clock(uint64_t ms, const TimeText& tt);
  // "yyyy-MM-dd HH:mm:ss.SSS zzz".
  static std::string exact(uint64_t ms, const TimeText& tt);
  // Up to 999 ms "N ms"; below a minute seconds with one decimal ("4.2 s";
  // 59,999 ms reads "60.0 s", the decimal being rounded); from a minute on
  // whole minutes and seconds ("62m 5s").
  static std::string duration(uint64_t ms);
};

}  // namespace app::present::history
