/*
 * Converts between calendar days and day counts from 1970-01-01, and writes a day as ISO text.
 * Both conversions count years from March, so a leap day falls at the end of its year, and work
 * within 400-year eras of 146097 days. utcDay feeds whole days into civilFromDays.
 */
#include "core/present/time_text.h"


namespace app::present {

// The civil-calendar conversions of H. Hinnant's "chrono-Compatible
// Low-Level Date Algorithms": exact for every day an int64_t can count.
int64_t daysFromCivil(CivilDay d) {
  const int64_t y = d.year - (d.month <= 2 ? 1 : 0);
  // Rounds down for negative years too: y = -1 gives era -1 and yoe 399, so the unsigned
  // arithmetic below never sees a negative value.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned mp = d.month > 2 ? d.month - 3 : d.month + 9;
  const unsigned doy = (153 * mp + 2) / 5 + d.day - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 2024-02-29: y 2023, era 5, yoe 23, mp 11, doy 365, doe 8765, so 730485 + 8765 - 719468 =
  // 19782.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

CivilDay civilFromDays(int64_t days) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned day = doy - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = static_cast<int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
  return CivilDay{year, month, day};
}

CivilDay utcDay(uint64_t ms) { return civilFromDays(static_cast<int64_t>(ms / 86'400'000)); }

namespace {
std::string padded(int64_t v, size_t width) {
  // The sign is set aside so that zeros go after it: -5 at width 4 gives "-0005". Longer numbers
  // are not cut.
  std::string digits = std::to_string(v < 0 ? -v : v);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return v < 0 ? "-" + digits : digits;
}
}  // namespace

std::string isoDate(CivilDay d) {
  return padded(d.year, 4) + "-" + padded(d.month, 2) + "-" + padded(d.day, 2);
}

}  // namespace app::present
