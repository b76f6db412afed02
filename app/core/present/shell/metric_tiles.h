// The three metric tiles (PING, LOSS, JITTER): texts and colours.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "core/appmodel/types.h"
#include "core/present/tokens.h"

namespace app::present::shell {

struct MetricTile {
  std::string_view label;  // "PING", "LOSS", "JITTER"
  std::string value;       // "23ms", "0%", "---"
  Token color = Token::textPrimary;
  bool operator==(const MetricTile&) const = default;
};

// Whole figures are cut toward zero (23.7 ms → "23ms"); an absent latency,
// the jitter while nothing answers (loss 100 %), and any figure that is not
// finite or too large for an integer read "---".
// LOSS is redSoft whenever the unrounded loss is above 0 (0.4 % reads "0%"
// in red). The connection state the caller passes does not change them.
std::array<MetricTile, 3> metricTiles(const Metrics& metrics);

// While nothing is measured (Status::isMeasured false) every tile reads
// "---" in the faint colour: the last figures, or the defaults before the
// first status ("LOSS 0%"), are not the network's.
std::array<MetricTile, 3> metricTiles(const Status& status);

struct MetricTilesGeometry {
  static constexpr int spacing = 9;  // between tiles
  static constexpr int padH = 11, padV = 9;
  static constexpr double cornerRadius = 10;
  static constexpr int lineSpacing = 2;  // label to value
  static constexpr double labelPx = 9.5;
  static constexpr double valuePx = 15;
};

}  // namespace app::present::shell
