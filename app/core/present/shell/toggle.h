// The application's on/off switch: geometry and the look at any point of
// its 0.15 s slide.
#pragma once

#include "core/present/tokens.h"

namespace app::present::shell {

struct ToggleGeometry {
  static constexpr double width = 40, height = 24;
  static constexpr double cornerRadius = 13;  // more than half the height: a capsule
  static constexpr double knobDiameter = 19;
  static constexpr double knobInset = 2.5;
  static constexpr double shadowOpacity = 0.4, shadowRadius = 1.5, shadowOffsetY = 1;
  static constexpr int animationMs = 150;
};

// The standard ease-in-out curve, cubic Bézier (0.42, 0) (0.58, 1): time
// fraction 0..1 (clamped) → progress 0..1.
double easeInOut(double t);

struct ToggleLook {
  double knobX = 0;  // the knob's left edge from the track's left edge
  double knobY = 0;  // its top edge from the track's top edge
  Rgba track;        // fill14 when off, green when on, cross-faded between
  bool operator==(const ToggleLook&) const = default;
};

// `onness` 0 is off (knob at the leading end), 1 is on (trailing end);
// values between are the animation's eased progress; clamped to 0..1.
ToggleLook toggleLook(double onness);

}  // namespace app::present::shell
