// A verdict's confidence as the user reads it: a whole percent, cut toward
// zero. The service stores confidence as a 32-bit float, so 0.29 arrives as
// 0.28999999165…; cut directly it would read 28 %. The small lift before
// cutting absorbs that representation error and is far too small to carry
// a real 0.999 to 100.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace app::present {

// trunc(confidence × 100 + 1e-4); nothing when not finite.
std::optional<int64_t> confidencePercent(double confidence);

// "29%"; text::kNoValue + "%" when not finite.
std::string confidenceText(double confidence);

}  // namespace app::present
