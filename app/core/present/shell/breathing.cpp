#include "core/present/shell/breathing.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace app::present::shell {

double referenceSeconds(int64_t epochMs) {
  return static_cast<double>(epochMs - kReferenceDateEpochMs) / 1000.0;
}

double breathPhase(double seconds, double halfPeriodSeconds) {
  return 0.5 - 0.5 * std::cos(std::numbers::pi * seconds / halfPeriodSeconds);
}

GlowLook glowLook(int64_t epochMs) {
  double phase = breathPhase(referenceSeconds(epochMs), GlowTiming::halfPeriodSeconds);
  return GlowLook{phase, (1 - phase) * 0.45, 7 * phase};
}

namespace {

double pulseHalfPeriod(ConnectionState state) {
  return state == ConnectionState::incident ? PulseTiming::incidentHalfPeriodSeconds
                                            : PulseTiming::otherHalfPeriodSeconds;
}

PulseLook pulseAt(double phase) { return PulseLook{phase, 1 - 0.65 * phase, 1 - 0.18 * phase}; }

// Where in its breath the clock is, as an angle in [0, 2π): the phase is
// 0.5 − 0.5 × cos(angle). Counted in whole milliseconds of one period so a
// present-day clock loses no precision.
double breathAngle(int64_t epochMs, int64_t periodMs) {
  int64_t into = (epochMs - kReferenceDateEpochMs) % periodMs;
  if (into < 0) into += periodMs;
  return 2 * std::numbers::pi * double(into) / double(periodMs);
}

int stepAt(int64_t epochMs, int64_t periodMs) {
  const double phase = 0.5 - 0.5 * std::cos(breathAngle(epochMs, periodMs));
  return int(std::lround(phase * PulseTiming::steps));
}

}  // namespace

PulseLook pulseLook(ConnectionState state, int64_t epochMs) {
  return pulseAt(breathPhase(referenceSeconds(epochMs), pulseHalfPeriod(state)));
}

SteppedPulse steppedPulse(ConnectionState state, int64_t epochMs) {
  constexpr double pi = std::numbers::pi;
  constexpr int n = PulseTiming::steps;
  const double half = pulseHalfPeriod(state);
  const auto periodMs = int64_t(std::llround(2000 * half));
  const double angle = breathAngle(epochMs, periodMs);
  const int step = stepAt(epochMs, periodMs);

  // The angle at which the phase crosses `phase` on the way up (the way
  // down is its mirror image, 2π minus it).
  auto rising = [](double phase) { return std::acos(1 - 2 * phase); };
  // The next boundary between steps, halfway between two of them.
  double next;
  if (angle < pi)
    next = step < n ? rising((step + 0.5) / n) : 2 * pi - rising((n - 0.5) / n);
  else
    next = step > 0 ? 2 * pi - rising((step - 0.5) / n) : 2 * pi + rising(0.5 / n);
  const double msAway = (next - angle) / (2 * pi) * double(periodMs);
  int64_t at = epochMs + std::max<int64_t>(1, int64_t(std::ceil(msAway)));
  // Rounding may leave the boundary's own millisecond on this step.
  for (int i = 0; i < 3 && stepAt(at, periodMs) == step; ++i) ++at;
  return SteppedPulse{pulseAt(double(step) / n), step, at};
}

}  // namespace app::present::shell
