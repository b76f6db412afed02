// How a recorded session's score is coloured and written wherever it
// appears: the history rows, the latest-recap card, the recap and its ring,
// the share card.
#pragma once

#include <string>
#include <string_view>

#include "core/appmodel/types.h"
#include "core/present/tokens.h"

namespace app::present::session {

// The em dash shown for a figure a session without enough data cannot give.
inline constexpr std::string_view kNoData = "\u2014";

// Without enough data textTertiary, whatever the score; else 90 and above
// green, 70 and above amber, below redSoft.
Token scoreToken(const SessionSummary& s);

// The score as a whole number, or the em dash without enough data.
std::string scoreText(const SessionSummary& s);

// The share of the ring that is drawn: score / 100 clamped to 0..1 with
// enough data, 0 (no arc) without.
double ringFraction(const SessionSummary& s);

// "gamecontroller.fill", "waveform", "cloud.fill".
std::string_view activitySymbol(SessionActivityKind kind);

}  // namespace app::present::session
