// The path trace of a bad run through a whole engine: when it starts, which
// incident gets it, and what it aims at.
#include <gtest/gtest.h>

#include "engine/scenario.h"

using namespace zr::engine;
using namespace zr::engine::testing;
using Words = std::vector<std::string>;

namespace {

// A bad tick that one normal tick afterwards clears at once (a failed
// echo would stay in the loss window, and a silence must last a second to
// count as an outage).
constexpr const char* kOutage = "tick dns=fail";

// The incident rows and hop texts written, in order.
Words incident_writes(ScenarioRig& rig) {
  Words out;
  for (auto& w : rig.store_writes()) {
    if (w.rfind("samples", 0) != 0) out.push_back(w);
  }
  return out;
}

}  // namespace

TEST(BadRunTrace, StartsOnTheFirstBadTickAndGoesToTheIncidentTheRunOpens) {
  ScenarioRig rig;
  rig.run("repeat 3 tick");
  rig.run(kOutage);
  // Traced while the outage lasts, before anyone knows it will open one.
  ASSERT_EQ(rig.tasks->traces.size(), 1u);
  const auto trace = rig.tasks->traces[0];
  EXPECT_FALSE(trace->server);  // the latency target
  EXPECT_FALSE(trace->incident);

  rig.run(std::string("repeat 4 ") + kOutage);
  ASSERT_EQ(rig.tasks->traces.size(), 1u);  // one per run, not per tick
  const std::string id = "incident-" + std::to_string(rig.tick_times[3]) + "-1";
  EXPECT_EQ(trace->incident, id);
  EXPECT_EQ(incident_writes(rig), Words{"incident " + id + " open"});

  // It ends later; its hops go onto the row.
  trace->finish();
  EXPECT_EQ(incident_writes(rig), (Words{"incident " + id + " open", "trace " + id + " 12 hops"}));
}

TEST(BadRunTrace, ARunThatOpensNothingLeavesItsTraceUnused) {
  {
    SCOPED_TRACE("ended before the next run: a fresh one when that run opens");
    ScenarioRig rig;
    rig.run(std::string("repeat 3 ") + kOutage + "\ntick");
    ASSERT_EQ(rig.tasks->traces.size(), 1u);
    rig.tasks->traces[0]->finish();
    EXPECT_EQ(incident_writes(rig), Words{});

    // Within the floor the next run starts none at once, but does when it
    // opens an incident.
    rig.run(std::string("repeat 4 ") + kOutage);
    EXPECT_EQ(rig.tasks->traces.size(), 1u);
    rig.run(kOutage);
    ASSERT_EQ(rig.tasks->traces.size(), 2u);
    const std::string id = "incident-" + std::to_string(rig.tick_times[4]) + "-1";
    EXPECT_FALSE(rig.tasks->traces[0]->incident);
    EXPECT_EQ(rig.tasks->traces[1]->incident, id);
  }
  {
    SCOPED_TRACE("still probing when the next run begins: that run takes it");
    ScenarioRig rig;
    rig.run(std::string("repeat 3 ") + kOutage + "\ntick");
    rig.run(std::string("repeat 5 ") + kOutage);
    ASSERT_EQ(rig.tasks->traces.size(), 1u);
    const std::string id = "incident-" + std::to_string(rig.tick_times[4]) + "-1";
    EXPECT_EQ(rig.tasks->traces[0]->incident, id);
  }
  {
    SCOPED_TRACE("past the floor a new run starts its own");
    ScenarioRig rig;
    rig.run(std::string("repeat 3 ") + kOutage + "\nrepeat 60 tick");
    rig.tasks->traces[0]->finish();
    rig.run(kOutage);
    EXPECT_EQ(rig.tasks->traces.size(), 2u);
  }
}

TEST(BadRunTrace, ARemoteServiceRunTracesTheServerItBlames) {
  {
    ScenarioRig rig;
    rig.run("target Arena 198.51.100.7\nrepeat 4 tick server=30\nrepeat 5 tick server=lost");
    ASSERT_EQ(rig.tasks->traces.size(), 1u);
    const auto trace = rig.tasks->traces[0];
    EXPECT_EQ(trace->server, IpAddress::parse("198.51.100.7"));
    ASSERT_TRUE(trace->incident);
    rig.store_writes();
    ASSERT_FALSE(rig.store->incidents.empty());
    EXPECT_EQ(rig.store->incidents.back().id, *trace->incident);
    EXPECT_EQ(rig.store->incidents.back().culprit, zr::model::CulpritCode::RemoteService);
  }
  {
    // The trace speaks IPv4 only: no trace rather than one of another route.
    ScenarioRig rig;
    rig.run("target Arena 2001:db8::7\nrepeat 4 tick server=30\nrepeat 5 tick server=lost");
    rig.store_writes();
    ASSERT_FALSE(rig.store->incidents.empty());
    EXPECT_EQ(rig.store->incidents.back().culprit, zr::model::CulpritCode::RemoteService);
    EXPECT_TRUE(rig.tasks->traces.empty());
  }
}
