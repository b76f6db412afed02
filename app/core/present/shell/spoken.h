// What a screen reader says for a figure the application paints: the
// label as words ("PING" → "Ping", "AVG PING" → "Average ping") and the
// figure with its unit spelled out ("23ms" → "23 milliseconds", "+40ms" →
// "plus 40 milliseconds", "97.5%" → "97.5 percent", "12m" → "12 minutes").
// The placeholders ("---" before a first reply, "—" without enough data)
// read "not measured". A figure with any other ending is read as shown.
#pragma once

#include <string>
#include <string_view>

namespace app::present::shell {

std::string spokenLabel(std::string_view label);
std::string spokenFigure(std::string_view shown);
// A session's score as shown ("87", or "—" without enough data):
// "87 of 100", or "not measured".
std::string spokenScore(std::string_view shown);

}  // namespace app::present::shell
