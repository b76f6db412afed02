// The latency bar chart: one short vertical capsule per recent sample on a
// fixed scale that saturates at 180 ms, in a row centred in the space the
// chart is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "core/appmodel/types.h"
#include "core/present/tokens.h"

namespace app::present::shell {

struct SparklineGeometry {
  static constexpr double segmentWidth = 8;
  static constexpr double segmentGap = 3;
  static constexpr double minimumHeight = 7;  // a 0 ms bar, and the least usable height
  static constexpr double verticalPadding = 3;
  static constexpr double saturationMs = 180;
};

struct SparkBar {
  uint64_t id = 0;  // the sample's ts
  double height = 0;
  ConnectionState state = ConnectionState::healthy;
  bool operator==(const SparkBar&) const = default;
};

// How many bars a width holds: whole part of (width + 3) / 11, at least 2.
// A width that is not finite (an unbounded offer) holds `unbounded` bars.
std::size_t sparklineSlots(double width, std::size_t unbounded);

// 7 + f × (usableHeight − 7) with f = value / 180 clamped to 0..1; a value
// that is not a number draws as 0 ms, +∞ as saturated.
double capsuleHeight(double valueMs, double usableHeight);

// max(7, height − 6); 7 when the height is not finite.
double usableHeight(double height);

// The bars for the last samples that fit (samples oldest first); none with
// fewer than 2 samples. Looks only at the tail it draws.
std::vector<SparkBar> sparklineBars(std::span<const Sample> samples, double width, double height);
std::vector<SparkBar> sparklineBars(const std::deque<Sample>& samples, double width, double height);

struct BarRect {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const BarRect&) const = default;
};

// Where each bar goes: one row, 3 apart, centred horizontally and
// vertically in the offered space, each bar centred vertically in the row.
std::vector<BarRect> sparklineRects(const std::vector<SparkBar>& bars, double width,
                                    double height);

// The fill of one bar: its state's colour when multicolour, else `color`.
Paint barPaint(const SparkBar& bar, Paint color, bool multicolor);

}  // namespace app::present::shell
