/*
 * Derives the glow and pulse looks from a given epoch time alone: milliseconds become seconds,
 * then a cosine phase from 0 to 1, so no state is kept between calls.
 */
#include "present/shell/breathing.h"

#include <cmath>
#include <numbers>

namespace app::present::shell {

double referenceSeconds(int64_t epochMs) {
  return static_cast<double>(epochMs - kReferenceDateEpochMs) / 1000.0;
}

// The phase is 0 at 0 s, 1 after one half period and 0 again after two. The half period must not
// be zero.
double breathPhase(double seconds, double halfPeriodSeconds) {
  return 0.5 - 0.5 * std::cos(std::numbers::pi * seconds / halfPeriodSeconds);
}

GlowLook glowLook(int64_t epochMs) {
  double phase = breathPhase(referenceSeconds(epochMs), GlowTiming::halfPeriodSeconds);
  return GlowLook{phase, (1 - phase) * 0.45, 7 * phase};
}

PulseLook pulseLook(ConnectionState state, int64_t epochMs) {
  double half = state == ConnectionState::incident ? PulseTiming::incidentHalfPeriodSeconds
                                                   : PulseTiming::otherHalfPeriodSeconds;
  double phase = breathPhase(referenceSeconds(epochMs), half);
  return PulseLook{phase, 1 - 0.65 * phase, 1 - 0.18 * phase};
}

}  // namespace app::present::shell
