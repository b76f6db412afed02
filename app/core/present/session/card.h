// The share card's texts. Its colour is scoreToken (score.h): a session
// without enough data gets the no-data grey and em dashes, not a red card
// claiming "0% stable".
#pragma once

#include <string>

#include "core/appmodel/types.h"

namespace app::present::session {

// "99% stable  ·  P95 41 ms  ·  0.3% loss" (stable and P95 cut toward
// zero, loss with one decimal); without enough data
// "— stable  ·  P95 —  ·  — loss". "---" for a figure that is not finite.
std::string cardFiguresLine(const SessionSummary& s);

// "Korvanelle-" + the label + "-recap.png", by the file-name rule
// (core/text/file_name.h).
std::string cardFileName(const SessionSummary& s);

}  // namespace app::present::session
