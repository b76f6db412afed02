/*
 * Runs both decisions on hand-built session lists, with no service or watcher behind them. The
 * first test walks the three outcomes of the key in their order of precedence. The second is a
 * table in which each row states the arguments and the id that should come back, no id meaning no
 * recap.
 */
#include "core/live/realtime_rules.h"

#include <gtest/gtest.h>

namespace app::live {
namespace {

// The defaults describe a session that earns a recap once end is set: score 80 is below 90 and
// there is enough data. A test spells out just what it varies.
SessionSummary session(std::string id, std::string bundle, std::string label,
                       std::optional<uint64_t> end, bool enough = true, int64_t score = 80,
                       int64_t incidents = 0, int64_t markers = 0) {
  SessionSummary s;
  s.id = std::move(id);
  s.bundleID = std::move(bundle);
  s.appLabel = std::move(label);
  s.endTs = end;
  s.enoughData = enough;
  s.score = score;
  s.incidentCount = incidents;
  s.markerCount = markers;
  return s;
}

TEST(PreviousAppKey, OpenSessionThenDetectedNameThenNone) {
  // The ended session comes first, so the loop has to pass over it to find the open one.
  const std::vector<SessionSummary> withOpen = {session("s2", "com.b", "B", 10),
                                                session("s1", "com.a", "A", std::nullopt)};
  EXPECT_EQ(previousAppKey(withOpen, "Other", true), "com.a");
  const std::vector<SessionSummary> allEnded = {session("s1", "com.a", "A", 10)};
  EXPECT_EQ(previousAppKey(allEnded, "Game", true), "Game");
  EXPECT_EQ(previousAppKey(allEnded, "", false), std::nullopt);
  // The name is filled but the flag is false: the flag alone decides whether the name counts.
  EXPECT_EQ(previousAppKey({}, "stale name", false), std::nullopt);
}

TEST(RecapCandidate, Rules) {
  RealtimeDetection sameApp;
  sameApp.bundleID = "com.a";
  RealtimeDetection otherApp;
  otherApp.bundleID = "com.b";
  struct Case {
    const char* name;
    std::vector<SessionSummary> list;
    std::optional<std::string> key;
    std::optional<RealtimeDetection> detection;
    std::optional<std::string> lastId;
    std::optional<std::string> expectId;
  };
  // Score 89 is the highest whole score that qualifies by itself; the rows at 95 need a marker or
  // an incident.
  const Case cases[] = {
      {"score 89 announced", {session("s1", "com.a", "A", 10, true, 89)}, "com.a", {}, {}, "s1"},
      {"score 95, nothing else: quiet", {session("s1", "com.a", "A", 10, true, 95)}, "com.a", {}, {}, {}},
      {"score 95 with a marker", {session("s1", "com.a", "A", 10, true, 95, 0, 1)}, "com.a", {}, {}, "s1"},
      {"score 95 with an incident", {session("s1", "com.a", "A", 10, true, 95, 1)}, "com.a", {}, {}, "s1"},
      {"not enough data", {session("s1", "com.a", "A", 10, false, 10)}, "com.a", {}, {}, {}},
      {"already announced", {session("s1", "com.a", "A", 10, true, 50)}, "com.a", {}, "s1", {}},
      {"same app detected again", {session("s1", "com.a", "A", 10, true, 50)}, "com.a", sameApp, {}, {}},
      {"moved to another app", {session("s1", "com.a", "A", 10, true, 50)}, "com.a", otherApp, {}, "s1"},
      {"no key", {session("s1", "com.a", "A", 10, true, 50)}, {}, {}, {}, {}},
      {"still open is skipped", {session("s2", "com.a", "A", std::nullopt, true, 50),
                                 session("s1", "com.a", "A", 10, true, 50)}, "com.a", {}, {}, "s1"},
      {"matched by label", {session("s1", "com.a", "Game", 10, true, 50)}, "Game", {}, {}, "s1"},
      // Only the first ended match counts, even when an older one would qualify.
      {"first match decides", {session("s2", "com.a", "A", 20, true, 99),
                               session("s1", "com.a", "A", 10, true, 50)}, "com.a", {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = recapCandidate(c.list, c.key, c.detection, c.lastId);
    // Reduced to the id, so a missing recap and a wrong session both show up as a plain mismatch.
    EXPECT_EQ(got ? std::optional<std::string>(got->id) : std::nullopt, c.expectId);
  }
}

}  // namespace
}  // namespace app::live
