// The retention window in words, as the history title ("Last 2 hours") and
// the incident list's empty state ("No incidents in the last 7 days.") say it.
#pragma once

#include <cstdint>
#include <string>

namespace app::present::popover {

// Whole days only from 72 hours on and only when the hours divide by 24:
// 1 → "1 hour", 2 → "2 hours", 48 → "48 hours", 72 → "3 days", 100 →
// "100 hours", 168 → "7 days".
std::string retentionLabel(int64_t hours);

}  // namespace app::present::popover
