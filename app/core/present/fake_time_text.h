// A TimeText for table tests: a fixed offset from UTC and English month
// names, so a rule's output does not depend on the machine's locale or zone.
// Understands the pattern letters the views use (y M d H m s S z E and
// quoted text); the Qt formatter has its own tests for real locales.
#pragma once

#include <array>
#include <string>

#include "core/present/time_text.h"

namespace app::present::testing {

class FakeTimeText final : public TimeText {
 public:
  // `offsetMinutes` east of UTC; the zone name is "UTC" or "UTC+2", "UTC-5:30".
  explicit FakeTimeText(int offsetMinutes = 0) : offsetMs_(int64_t{offsetMinutes} * 60'000) {
    zone_ = "UTC";
    if (offsetMinutes != 0) {
      int m = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
      zone_ += (offsetMinutes < 0 ? "-" : "+") + std::to_string(m / 60);
      if (m % 60) zone_ += ":" + two(m % 60);
    }
  }

  std::string pattern(uint64_t ms, std::string_view p) const override {
    const Parts t = parts(ms);
    std::string out;
    for (size_t i = 0; i < p.size();) {
      char c = p[i];
      if (c == '\'') {  // quoted literal; '' is one apostrophe
        size_t j = i + 1;
        if (j < p.size() && p[j] == '\'') { out += '\''; i += 2; continue; }
        while (j < p.size() && p[j] != '\'') out += p[j++];
        i = j + 1;
        continue;
      }
      size_t n = 1;
      while (i + n < p.size() && p[i + n] == c) ++n;
      i += n;
      switch (c) {
        case 'y': out += n == 2 ? two(t.day.year % 100) : std::to_string(t.day.year); break;
        case 'M': out += n >= 3 ? std::string(kMonths[t.day.month - 1]) : n == 2 ? two(t.day.month) : std::to_string(t.day.month); break;
        case 'd': out += n == 2 ? two(t.day.day) : std::to_string(t.day.day); break;
        case 'E': out += kWeekdays[static_cast<size_t>(((t.days % 7) + 10) % 7)]; break;
        case 'H': out += n == 2 ? two(t.hour) : std::to_string(t.hour); break;
        case 'm': out += n == 2 ? two(t.minute) : std::to_string(t.minute); break;
        case 's': out += n == 2 ? two(t.second) : std::to_string(t.second); break;
        case 'S': out += three(t.milli).substr(0, n > 3 ? 3 : n); break;
        case 'z': out += zone_; break;
        default: out.append(n, c);
      }
    }
    return out;
  }
  std::string shortTime(uint64_t ms) const override { return pattern(ms, "HH:mm"); }
  std::string mediumTime(uint64_t ms) const override { return pattern(ms, "HH:mm:ss"); }
  std::string mediumDate(uint64_t ms) const override { return pattern(ms, "MMM d, yyyy"); }
  CivilDay localDay(uint64_t ms) const override { return parts(ms).day; }

 private:
  static constexpr std::array<const char*, 12> kMonths = {
      "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  static constexpr std::array<const char*, 7> kWeekdays = {"Mon", "Tue", "Wed", "Thu",
                                                           "Fri", "Sat", "Sun"};
  struct Parts {
    CivilDay day;
    int64_t days;
    int hour, minute, second, milli;
  };
  Parts parts(uint64_t ms) const {
    const int64_t local = static_cast<int64_t>(ms) + offsetMs_;
    int64_t days = local / 86'400'000;
    int64_t rest = local % 86'400'000;
    if (rest < 0) { rest += 86'400'000; --days; }
    return Parts{civilFromDays(days), days, static_cast<int>(rest / 3'600'000),
                 static_cast<int>(rest / 60'000 % 60), static_cast<int>(rest / 1000 % 60),
                 static_cast<int>(rest % 1000)};
  }
  static std::string two(int64_t v) { return (v < 10 ? "0" : "") + std::to_string(v); }
  static std::string three(int v) { return (v < 100 ? (v < 10 ? "00" : "0") : "") + std::to_string(v); }

  int64_t offsetMs_;
  std::string zone_;
};

}  // namespace app::present::testing
