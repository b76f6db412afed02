// Numbers as the views show them: C formats ("%.1f", "%.0f%%", "%.2g")
// written the same whatever the user's locale, and the two ways a real
// becomes a whole number. Under a German locale printf and QString::number
// would write "0,5" where every view and report says "0.5".
//
// A value that is not finite (or does not fit 64 bits) never becomes an
// integer: the integer helpers return nothing and the caller shows its
// placeholder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace app::text {

// What a view shows for a figure it does not have or cannot show.
inline constexpr std::string_view kNoValue = "---";

// printf's "%.<decimals>f": rounds as printf does; "nan", "inf", "-inf" when
// not finite.
std::string fixed(double value, int decimals);

// printf's "%.<precision>g" (precision 0 counts as 1): 0.2 → "0.2",
// 1234 → "1.2e+03" at precision 2. "nan", "inf", "-inf" when not finite.
std::string general(double value, int precision);

// Toward zero (12.9 → 12, -0.5 → 0); nothing when not finite or outside
// the range of int64_t.
std::optional<int64_t> truncated(double value);

// Half away from zero (12.5 → 13, -12.5 → -13); nothing when not finite or
// outside the range of int64_t.
std::optional<int64_t> rounded(double value);

// truncated() in decimal followed by `suffix`, or kNoValue: the "23ms" and
// "4%" texts of the pill, the tiles and the overlay.
std::string truncatedWith(double value, std::string_view suffix);
std::string truncatedWith(std::optional<double> value, std::string_view suffix);

// What a view shows for a latency averaged over a span in which nothing
// answered: the service sends 0 for it, which is no round trip at all.
inline constexpr std::string_view kNoLatency = "\u2014";

// An averaged latency: kNoLatency when it is 0 or below, else
// truncatedWith(value, suffix).
std::string averageLatencyWith(double value, std::string_view suffix);

// fixed() followed by `suffix` ("97.5%"), or kNoValue when not finite.
std::string fixedWith(double value, int decimals, std::string_view suffix);

}  // namespace app::text
