// Times as the user reads them: in their locale, calendar and time zone.
// The rules that decide *which* text to show stay Qt-free; the formatting
// itself sits behind this interface (the application's version takes a
// QLocale and a QTimeZone, tests pin one), so a table test can give a rule
// a fixed zone and a fixed "today".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace app::present {

// A day of the proleptic Gregorian calendar.
struct CivilDay {
  int64_t year = 1970;
  unsigned month = 1;  // 1..12
  unsigned day = 1;    // 1..31
  bool operator==(const CivilDay&) const = default;
};

// Days from 1970-01-01 to `d` (negative before it).
int64_t daysFromCivil(CivilDay d);
// The day `days` after 1970-01-01.
CivilDay civilFromDays(int64_t days);
// The UTC calendar day of an epoch-millisecond time.
CivilDay utcDay(uint64_t ms);
// "yyyy-MM-dd" of a day (four-digit year, zero-padded).
std::string isoDate(CivilDay d);

class TimeText {
 public:
  virtual ~TimeText() = default;

  // `ms` (epoch milliseconds) formatted with a Unicode date-field pattern
  // ("HH:mm:ss", "MMM d", "yyyy-MM-dd HH:mm:ss.SSS zzz", "yyyy-MM-dd HH.mm").
  virtual std::string pattern(uint64_t ms, std::string_view icuPattern) const = 0;
  // The platform's short time style, no date ("9:04 PM", "21:04").
  virtual std::string shortTime(uint64_t ms) const = 0;
  // The standard time style, hours, minutes and seconds ("9:04:55 PM").
  virtual std::string mediumTime(uint64_t ms) const = 0;
  // The abbreviated date style: month abbreviation, day, year ("Mar 7, 2024").
  virtual std::string mediumDate(uint64_t ms) const = 0;
  // The calendar day `ms` falls on in the user's time zone.
  virtual CivilDay localDay(uint64_t ms) const = 0;
};

}  // namespace app::present
