// Phases of the slow animations that follow the wall clock: the status
// badge's breathing glow and the overlay's pulsing dot. Both take the time
// from an injected clock, so every glow on screen breathes in step and a
// glow switched off and on again resumes at the clock's phase.
#pragma once

#include <cstdint>

#include "core/appmodel/types.h"

namespace app::present::shell {

// The platform reference date the phases count from: 2001-01-01 00:00 UTC.
inline constexpr int64_t kReferenceDateEpochMs = 978'307'200'000;

// Seconds since the reference date.
double referenceSeconds(int64_t epochMs);

// 0.5 − 0.5 × cos(π × t / halfPeriod): 0 at t = 0, 1 after one half period,
// back to 0 after two.
double breathPhase(double seconds, double halfPeriodSeconds);

struct GlowLook {
  double phase = 0;
  double opacity = 0;  // of the halo colour: (1 − phase) × 0.45
  double radius = 0;   // blur radius in logical pixels: 7 × phase
};

struct GlowTiming {
  static constexpr double halfPeriodSeconds = 2.6;  // one breath every 5.2 s
  static constexpr int frameMs = 50;                // at most 20 redraws a second
};

GlowLook glowLook(int64_t epochMs);

struct PulseLook {
  double phase = 0;
  double opacity = 1;  // 1 − 0.65 × phase
  double scale = 1;    // 1 − 0.18 × phase, about the centre
};

struct PulseTiming {
  static constexpr double incidentHalfPeriodSeconds = 1.0;
  static constexpr double otherHalfPeriodSeconds = 1.6;
  // The dot is drawn at one of steps + 1 phases. 13 steps of 1/13 are no
  // larger than what a 20 Hz frame clock moved the fastest breath at its
  // fastest (π/2 × 0.05 s ≈ 0.079), so the stepped breath looks as smooth
  // as that did, while the slow ends of each breath, where the phase
  // hardly moves, cost no frames at all: 13 redraws a second in an
  // incident, about 8 otherwise.
  static constexpr int steps = 13;
};

// A dot that breathes every 2 s in an incident and every 3.2 s otherwise.
PulseLook pulseLook(ConnectionState state, int64_t epochMs);

struct SteppedPulse {
  PulseLook look;          // at the step's phase, step / steps
  int step = 0;            // 0 … PulseTiming::steps: the phase rounded to a step
  int64_t nextChangeMs = 0;  // the first millisecond after epochMs at another step
};

// The breath in steps: pulseLook's phase rounded to the nearest step, and
// when that step next changes, so a dot is redrawn only when it looks
// different.
SteppedPulse steppedPulse(ConnectionState state, int64_t epochMs);

}  // namespace app::present::shell
