/*
 * Drives a TracePlan with hand-written ticks and compares the Step each one returns. No detector
 * runs here: a row states the outcome, the open flag and whether the latest trace can be adopted,
 * so the plan is tested on its own. Rows build on one another within a case, because the plan
 * keeps its run and last start between ticks.
 */
#include "incident/trace_plan.h"

#include <gtest/gtest.h>

#include <vector>

using zr::incident::TracePlan;
using Kind = zr::incident::IncidentOutcome::Kind;

namespace {

struct Tick {
  // Milliseconds handed to tick() as its time; rows need not be evenly spaced, nor rise.
  uint64_t at;
  bool bad;
  Kind decided = Kind::Nothing;
  bool open = false;
  bool adoptable = false;
  // Left out, it demands neither start nor attach, so {100, true} checks that a continuing bad run
  // stays quiet.
  TracePlan::Step want = {};
};

constexpr TracePlan::Step kNone{};
constexpr TracePlan::Step kStart{true, false};
constexpr TracePlan::Step kAttach{false, true};
constexpr TracePlan::Step kStartAttach{true, true};

}  // namespace

TEST(TracePlan, OneTracePerBadRunGivenToTheIncidentItOpens) {
  struct Case {
    const char* name;
    std::vector<Tick> ticks;
  };
  // The floor's edge is covered: 10'000 - 0 equals kFloorMs and must start, while 1000 - 0 must
  // wait for the opening. After the close, 30'200 starts because the last start was at 0.
  const std::vector<Case> cases = {
      {"starts on the first bad tick, attaches it when the run opens an incident",
       {{0, true, Kind::Nothing, false, false, kStart},
        {100, true},
        {200, true},
        {300, true},
        {400, true, Kind::Opened, true, false, kAttach},
        {500, true, Kind::Updated, true},
        {600, false, Kind::Nothing, true}}},
      {"a run that opened nothing; the next one within the floor starts when it opens",
       {{0, true, Kind::Nothing, false, false, kStart},
        {100, false},
        {1000, true},
        {1100, true},
        {1200, true},
        {1300, true},
        {1400, true, Kind::Opened, true, false, kStartAttach}}},
      {"a trace still probing for an earlier run is taken over",
       {{0, true, Kind::Nothing, false, false, kStart},
        {100, false},
        {1000, true, Kind::Nothing, false, true, kNone},
        {1400, true, Kind::Opened, true, true, kAttach}}},
      {"past the floor a run starts its own",
       {{0, true, Kind::Nothing, false, false, kStart},
        {100, false},
        {10'000, true, Kind::Nothing, false, false, kStart}}},
      {"no trace per bad tick, however long the run",
       {{0, true, Kind::Nothing, false, false, kStart}, {20'000, true}, {40'000, true}}},
      {"later runs of an open incident start none",
       {{0, true, Kind::Nothing, false, false, kStart},
        {400, true, Kind::Opened, true, false, kAttach},
        {500, false, Kind::Nothing, true},
        {30'000, true, Kind::Nothing, true},
        {30'100, false, Kind::Closed, false},
        {30'200, true, Kind::Nothing, false, false, kStart}}},
      {"an incident restored open starts none",
       {{0, true, Kind::Updated, true},
        {100, false, Kind::Nothing, true},
        {20'000, true, Kind::Nothing, true}}},
      {"a wall clock stepped back does not hold the next trace back",
       {{50'000, true, Kind::Nothing, false, false, kStart},
        {50'100, false},
        {1'000, true, Kind::Nothing, false, false, kStart}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new plan per case: a last start kept from one could hold back the next, whose times begin
    // again.
    TracePlan plan;
    for (const Tick& t : c.ticks) {
      EXPECT_EQ(plan.tick(t.bad, t.decided, t.open, t.adoptable, t.at), t.want) << "at " << t.at;
    }
  }
}
