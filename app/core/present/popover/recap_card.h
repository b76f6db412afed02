// The latest-recap card: the most recent finished realtime session with its
// score ring and headline; a click opens its recap.
#pragma once

#include <string>

#include "core/appmodel/types.h"
#include "core/present/tokens.h"

namespace app::present::popover {

// Without enough data textTertiary; else 90 and above green, 70 to 89
// amber, below 70 redSoft. The same rule as every other place a session's
// score is coloured (core/present/session/score.h).
Token scoreColor(const SessionSummary& s);

struct RecapCardLook {
  Token color = Token::textTertiary;  // ring, score and the card's tint
  double ringFraction = 0;            // of the circle, clockwise from the top
  std::string score;                  // "75", or "—" without enough data
  std::string title;                  // "Latest · " + the application's label
  std::string headline;
  bool operator==(const RecapCardLook&) const = default;
};

RecapCardLook recapCardLook(const SessionSummary& s);

// Layout, in logical pixels and opacities.
struct RecapCardGeometry {
  static constexpr int pad = 11;
  static constexpr int spacing = 11;
  static constexpr double cornerRadius = 11;
  static constexpr double fillOpacity = 0.07;
  static constexpr int ring = 36;
  static constexpr double ringStroke = 4;
  static constexpr double trackOpacity = 0.25;
  static constexpr double scorePx = 10;
  static constexpr int lineSpacing = 2;
  static constexpr double titlePx = 11.5, headlinePx = 10.5;
  static constexpr int headlineLines = 2;
  static constexpr double chevronPx = 10;
};

}  // namespace app::present::popover
