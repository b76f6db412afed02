/*
 * Exercises the status rules as plain function calls, with no link, clock or notification slot
 * behind them. The notice tests run through tables whose rows pair a held and an incoming status
 * with the gap memory before and after; the buffer tests feed samples through appendSample, so
 * that trimming happens as it does on arrival.
 */
#include "core/live/status_rules.h"

#include <gtest/gtest.h>

namespace app::live {
namespace {

// Starts from the initial status so that two results differ only in the three fields set here, and
// a notice can be traced to the incident flag.
Status withIncident(bool active, uint64_t uptime = 1000, std::string text = "verdict") {
  Status s = Status::initial();
  s.incidentActive = active;
  s.uptimeMs = uptime;
  s.verdict.text = std::move(text);
  return s;
}

TEST(ApplyStatus, NoticesAndGapCatchUp) {
  using G = GapState;
  // A row is a restart when newUptime is below latestUptime, as in 1000 after 5000. The held
  // status has an uptime of 1000 in every row and has no say in it.
  struct Case {
    const char* name;
    bool oldIncident, newIncident, stale;
    uint64_t latestUptime, newUptime;
    NoticeSwitches sw;
    // An empty pair of braces means no gap was recorded; {false, false} means the link was lost
    // while no incident was active.
    G gapIn;
    std::vector<Notice> notices;
    G gapOut;
    bool restarted;
  };
  const NoticeSwitches on{true, true, true};
  const NoticeSwitches incidentOff{false, true, false};
  // A direct notice sets the second gap field, so those rows expect true afterwards. A catch-up
  // notice empties the first field and leaves the second false. With the switch off nothing was
  // announced, so the field stays false too.
  const Case cases[] = {
      {"incident starts", false, true, false, 500, 1000, on, {}, {{true, "v", true}}, {std::nullopt, true}, false},
      {"incident switch off", false, true, false, 500, 1000, incidentOff, {}, {}, {}, false},
      {"recovery", true, false, false, 500, 1000, on, {}, {{false, "v", true}}, {std::nullopt, true}, false},
      {"no change", true, true, false, 500, 1000, on, {}, {}, {}, false},
      {"stale never announces and keeps the gap", false, true, true, 500, 1000, on, {false, false}, {}, {false, false}, false},
      {"catch-up after gap", false, true, false, 500, 1000, on, {false, false}, {{true, "v", true}}, {std::nullopt, true}, false},
      // The transition was already announced by the rule above: only one notice.
      {"catch-up consumed once", true, true, false, 500, 1000, on, {false, false}, {{true, "v", true}}, {std::nullopt, false}, false},
      {"notified since reconnect", true, true, false, 500, 1000, on, {false, true}, {}, {std::nullopt, true}, false},
      {"gap without change", false, false, false, 500, 1000, on, {false, false}, {}, {std::nullopt, false}, false},
      {"restart silences and clears gap", false, true, false, 5000, 1000, on, {false, false}, {}, {std::nullopt, false}, true},
      {"restart seen on a stale status", false, true, true, 5000, 1000, on, {false, false}, {}, {false, false}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both statuses are named locals because StatusInput only holds references to them.
    const Status O = withIncident(c.oldIncident);
    const Status N = withIncident(c.newIncident, c.newUptime, "v");
    StatusOutcome out = applyStatus({O, N, c.stale, c.latestUptime, c.sw, c.gapIn});
    EXPECT_EQ(out.notices, c.notices);
    EXPECT_EQ(out.gap, c.gapOut);
    EXPECT_EQ(out.restarted, c.restarted);
  }
}

// The first status of the application's run sets the baseline: a service
// started after an outage it stored as open reports the incident at once.
TEST(ApplyStatus, TheFirstStatusAnnouncesNothing) {
  const NoticeSwitches on{true, true, true};
  struct Case {
    const char* name;
    bool incident;
    GapState gapIn;
  };
  // The last row would produce a catch-up notice on any later status: the gap began without an
  // incident and the status reports one.
  const Case cases[] = {
      {"restored incident", true, {}},
      {"healthy", false, {}},
      {"incident with a gap recorded before it", true, {false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The braces keep the temporary statuses alive as long as `in`, whose members refer to them.
    // The latest uptime of 0 rules out a restart, so the silence can only come from firstStatus.
    StatusInput in{Status::initial(), withIncident(c.incident, 300, "v"), false, 0, on, c.gapIn};
    in.firstStatus = true;
    const StatusOutcome out = applyStatus(in);
    EXPECT_TRUE(out.notices.empty());
    EXPECT_FALSE(out.restarted);
    // Were the gap kept, the second status would announce as a catch-up what the first one held
    // back.
    EXPECT_FALSE(out.gap.incidentActiveBeforeGap.has_value()) << "the gap is consumed";
  }
}

TEST(ApplyStatus, RestartDetectedFromLatestRawUptimeNotHeldStatus) {
  // The held status (uptime 1000) was not replaced by later display-equal
  // statuses; the service's uptime reached 60,000 and then fell back to 2,000.
  const Status held = withIncident(false, 1000);
  const Status after = withIncident(false, 2000);
  EXPECT_TRUE(applyStatus({held, after, false, 60'000, {}, {}}).restarted);
  // The same two statuses with a latest uptime of 1000 are ordinary progress, so latestUptimeMs
  // alone decides.
  EXPECT_FALSE(applyStatus({held, after, false, 1000, {}, {}}).restarted);
}

TEST(ApplyStatus, ReplacementAndServerLeg) {
  Status O = Status::initial();
  O.metrics.latencyMs = 20.4;
  Status N = O;
  // 20.4 and 20.2 count as the same on display, 25 does not.
  N.metrics.latencyMs = 20.2;
  EXPECT_FALSE(applyStatus({O, N, false, 0, {}, {}}).replace);
  N.metrics.latencyMs = 25;
  EXPECT_TRUE(applyStatus({O, N, true, 0, {}, {}}).replace);  // stale replaces too

  N.serverPresent = true;
  // The server is present but has no latency yet: there is nothing to append and no reason to
  // clear.
  EXPECT_EQ(applyStatus({O, N, false, 0, {}, {}}).server, StatusOutcome::ServerBuffer::keep);
  N.serverMetrics.latencyMs = 42;
  N.serverState = ConnectionState::degraded;
  // Passed as stale on purpose: the server sample is taken all the same.
  auto out = applyStatus({O, N, true, 0, {}, {}});
  EXPECT_EQ(out.server, StatusOutcome::ServerBuffer::append);
  EXPECT_EQ(out.serverSample.value, 42);
  EXPECT_EQ(out.serverSample.state, ConnectionState::degraded);
  // The latency of 42 is still set, so the clearing follows from serverPresent alone.
  N.serverPresent = false;
  EXPECT_EQ(applyStatus({O, N, false, 0, {}, {}}).server, StatusOutcome::ServerBuffer::clear);
}

TEST(LinkGap, RecordedOnlyWhenLeavingConnected) {
  // Both fields differ from what a fresh record would hold here, so an unchanged result cannot be
  // mistaken for a new one.
  const GapState held{true, true};
  // Leaving `connected` replaces the whole memory: the flag becomes the current incident state,
  // and the earlier announcement no longer counts.
  EXPECT_EQ(gapAfterLinkChange(held, true, false, false), (GapState{false, false}));
  EXPECT_EQ(gapAfterLinkChange(held, false, false, false), held);  // reconnecting → down
  EXPECT_EQ(gapAfterLinkChange(held, false, true, false), held);
  EXPECT_EQ(gapAfterLinkChange(held, true, true, false), held);
}

TEST(TrimBuffer, WindowAndCapacity) {
  std::deque<Sample> b;
  appendSample(b, {1000, 1, ConnectionState::healthy});
  appendSample(b, {181'000, 2, ConnectionState::healthy});  // exactly 180,000 older: kept
  EXPECT_EQ(b.size(), 2u);
  // The cutoff moves from 1,000 to 1,001, just past the first sample.
  appendSample(b, {181'001, 3, ConnectionState::healthy});  // now 180,001 older: dropped
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b.front().value, 2);

  // All 2,001 time stamps lie within 2,000 ms, so the window drops nothing and only the capacity
  // is tested.
  std::deque<Sample> full;
  for (uint64_t i = 0; i < 2000; ++i) appendSample(full, {200'000 + i, double(i), {}});
  ASSERT_EQ(full.size(), 2000u);
  appendSample(full, {202'000, 2000, {}});
  ASSERT_EQ(full.size(), 2000u);
  EXPECT_EQ(full.front().value, 1);  // exactly the oldest dropped
  EXPECT_EQ(full.back().value, 2000);

  std::deque<Sample> early;  // newest below the window: cut-off 0, nothing dropped
  appendSample(early, {0, 1, {}});
  appendSample(early, {179'999, 2, {}});
  EXPECT_EQ(early.size(), 2u);
}

}  // namespace
}  // namespace app::live
