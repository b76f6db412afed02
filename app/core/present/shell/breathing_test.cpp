#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/present/shell/breathing.h"

namespace app::present::shell {
namespace {

constexpr int64_t kRef = kReferenceDateEpochMs;

TEST(BreathingGlow, PhasesFollowTheClockFromTheReferenceDate) {
  struct Row {
    int64_t epochMs;
    double phase, opacity, radius;
  };
  const Row rows[] = {
      {kRef, 0, 0.45, 0},                 // tight and strongest
      {kRef + 1300, 0.5, 0.225, 3.5},
      {kRef + 2600, 1, 0, 7},             // widest and faintest
      {kRef + 3900, 0.5, 0.225, 3.5},
      {kRef + 5200, 0, 0.45, 0},          // one breath every 5.2 s
      {kRef - 2600, 1, 0, 7},
      // A present-day clock: 2026-01-01 00:00 UTC is 788,918,400 s after the
      // reference, 0.4 s short of a whole breath.
      {1'767'225'600'000, 0.5 - 0.5 * std::cos(std::numbers::pi * 0.4 / 2.6), -1, -1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.epochMs - kRef);
    GlowLook look = glowLook(r.epochMs);
    EXPECT_NEAR(look.phase, r.phase, 1e-6);
    if (r.opacity >= 0) {
      EXPECT_NEAR(look.opacity, r.opacity, 1e-9);
      EXPECT_NEAR(look.radius, r.radius, 1e-9);
    }
    EXPECT_NEAR(look.opacity, (1 - look.phase) * 0.45, 1e-12);
    EXPECT_NEAR(look.radius, 7 * look.phase, 1e-12);
  }
}

TEST(PulsingDot, IncidentsPulseFasterThanOtherStates) {
  struct Row {
    ConnectionState state;
    int64_t afterMs;
    double phase, opacity, scale;
  };
  const Row rows[] = {
      {ConnectionState::incident, 0, 0, 1, 1},
      {ConnectionState::incident, 1000, 1, 0.35, 0.82},
      {ConnectionState::incident, 2000, 0, 1, 1},  // every 2 s
      {ConnectionState::healthy, 1600, 1, 0.35, 0.82},
      {ConnectionState::degraded, 3200, 0, 1, 1},  // every 3.2 s
      {ConnectionState::healthy, 800, 0.5, 0.675, 0.91},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.afterMs);
    PulseLook look = pulseLook(r.state, kRef + r.afterMs);
    EXPECT_NEAR(look.phase, r.phase, 1e-9);
    EXPECT_NEAR(look.opacity, r.opacity, 1e-9);
    EXPECT_NEAR(look.scale, r.scale, 1e-9);
  }
}

// The stepped breath, millisecond by millisecond over a whole breath in
// each rhythm, at the reference date and at a present-day clock: it stays
// within half a step of the smooth breath, names exactly the millisecond it
// next changes, and changes 2 × steps times a breath (once per boundary).
TEST(PulsingDot, SteppedBreathChangesExactlyWhenItsStepDoes) {
  constexpr int n = PulseTiming::steps;
  struct Row {
    ConnectionState state;
    int64_t periodMs;
    int64_t from;
  };
  const Row rows[] = {
      {ConnectionState::incident, 2000, kRef},
      {ConnectionState::degraded, 3200, kRef},
      {ConnectionState::incident, 2000, 1'767'225'600'123},
      {ConnectionState::healthy, 3200, 1'767'225'600'123},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(int(r.state));
    int changes = 0;
    for (int64_t t = r.from; t < r.from + r.periodMs; ++t) {
      const SteppedPulse now = steppedPulse(r.state, t);
      ASSERT_GT(now.nextChangeMs, t) << t;
      ASSERT_NE(steppedPulse(r.state, now.nextChangeMs).step, now.step) << t;
      ASSERT_EQ(steppedPulse(r.state, now.nextChangeMs - 1).step, now.step) << t;
      ASSERT_NEAR(now.look.opacity, pulseLook(r.state, t).opacity, 0.65 / (2 * n) + 1e-9) << t;
      ASSERT_NEAR(now.look.scale, pulseLook(r.state, t).scale, 0.18 / (2 * n) + 1e-9) << t;
      if (steppedPulse(r.state, t - 1).step != now.step) ++changes;
    }
    EXPECT_EQ(changes, 2 * n);
  }
  // Full size at the start of a breath, smallest and faintest halfway.
  EXPECT_EQ(steppedPulse(ConnectionState::incident, kRef).look.opacity, 1);
  EXPECT_EQ(steppedPulse(ConnectionState::incident, kRef + 1000).step, n);
  EXPECT_NEAR(steppedPulse(ConnectionState::incident, kRef + 1000).look.opacity, 0.35, 1e-9);
}

}  // namespace
}  // namespace app::present::shell
