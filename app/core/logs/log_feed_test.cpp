/*
 * Checks the diagnostic logs by filling feeds and reading back text, counts and ids. The debug
 * feed records only after setLogTick(true), whereas the daemon feed takes lines at once.
 * Formatting tests pass the clock in as a string, so their results do not depend on the time of
 * the run.
 */
#include "core/logs/log_feed.h"

#include <gtest/gtest.h>

namespace app::logs {
namespace {

TEST(LogFeed, KeepsNewestLinesAndNumberingSurvivesClear) {
  DiagnosticLogs logs;
  logs.setLogTick(true);
  // One line past the limit of 500 drops m1 alone, so the ids left run from 2 to 501: an id
  // belongs to its line and is not a position.
  for (int i = 1; i <= 501; ++i) logs.appendLog("m" + std::to_string(i));
  ASSERT_EQ(logs.debugLog().lines().size(), 500u);
  EXPECT_EQ(logs.debugLog().lines().front().id, 2u);
  EXPECT_EQ(logs.debugLog().lines().back().id, 501u);

  for (int i = 1; i <= 1001; ++i) logs.appendDaemonLog("d" + std::to_string(i));
  ASSERT_EQ(logs.daemonLog().lines().size(), 1000u);
  EXPECT_EQ(logs.daemonLog().lines().front().text, "d2");

  logs.clearDaemonLog();
  EXPECT_EQ(logs.daemonLogText(), "");
  logs.appendDaemonLog("after clear");
  // Clearing leaves the counter alone: 1001 lines were numbered before, so the next is 1002.
  EXPECT_EQ(logs.daemonLog().lines().front().id, 1002u);
}

TEST(LogFeed, MetricsRecordOnlyWhileTheWindowIsOpen) {
  DiagnosticLogs logs;
  Status s = Status::initial();
  logs.appendLog("[link: connected]");
  logs.logStatus(s, s);
  logs.appendDaemonLog("service line");
  EXPECT_TRUE(logs.debugLog().lines().empty());
  EXPECT_EQ(logs.debugLog().lastSeq(), 0u);
  EXPECT_EQ(logs.daemonLog().lines().back().id, 1u);

  logs.setLogTick(true);
  logs.appendLog("a");
  logs.appendLog("b");
  EXPECT_EQ(logs.debugLogText(), "a\nb");
  EXPECT_EQ(logs.debugLog().lines().front().id, 1u) << "closed-window lines are not numbered";
}

TEST(LogFeed, TextJoinsWithoutTrailingBreak) {
  LogFeed feed(3);
  EXPECT_EQ(feed.text(), "");
  feed.append("");
  feed.append("x");
  EXPECT_EQ(feed.text(), "\nx") << "an empty first line still takes its place";
}

TEST(StatusLine, Format) {
  auto status = [](ConnectionState st, std::optional<double> lat, double loss, double jit) {
    Status s = Status::initial();
    s.state = st;
    // The metrics take jitter before loss, the lambda loss before jitter, so the two change places
    // here.
    s.metrics = {lat, jit, loss};
    s.verdict.text = "Your Wi-Fi is dropping packets";
    return s;
  };
  Status healthy = status(ConnectionState::healthy, 23.4, 0, 2.2);
  struct Case {
    const char* name;
    Status s;
    Status previous;
    std::string expected;
  };
  // Halves go to the even neighbour: 2.5 prints as 2 and 31.5 as 32. Loss of 100 blanks latency
  // and jitter even though 40 ms was given; a missing latency blanks only its own column.
  const Case cases[] = {
      {"example", healthy, healthy, "14:03:22    23ms  loss   0%  jit   2ms  HEALTHY"},
      {"loss 100 with latency", status(ConnectionState::incident, 40, 100, 0), Status::initial(),
       "14:03:22    ---   loss 100%  jit  ---    INCIDENT  — \"Your Wi-Fi is dropping packets\""},
      {"no latency", status(ConnectionState::healthy, std::nullopt, 0, 0), healthy,
       "14:03:22    ---   loss   0%  jit   0ms  HEALTHY"},
      {"state change appends verdict", status(ConnectionState::degraded, 1234.6, 2.5, 31.5),
       healthy,
       "14:03:22  1235ms  loss   2%  jit  32ms  DEGRADED  — \"Your Wi-Fi is dropping packets\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(statusLine(c.s, c.previous, "14:03:22"), c.expected) << c.name;
  }

  // A label in the verdict cannot forge a line or drive a terminal.
  Status forged = status(ConnectionState::degraded, 30, 0, 0);
  forged.verdict.text = "Tracked x\r\n14:03:23  [watchdog] \x1b[2J path is degraded";
  EXPECT_EQ(statusLine(forged, healthy, "t"),
            "t    30ms  loss   0%  jit   0ms  DEGRADED  — \"Tracked x\\r\\n14:03:23  [watchdog] \\u{1b}[2J path is "
            "degraded\"");

  Status netOnly = healthy;
  netOnly.netState = NetworkStateKind::down;
  EXPECT_EQ(statusLine(netOnly, healthy, "t").find("—"), std::string::npos)
      << "only the state field decides the verdict suffix";
}

// On a steady line no status comes: the ticks keep the Metrics feed live,
// one line a second at most, in the status line's columns.
TEST(TickLine, FormatAndOneASecond) {
  Status held = Status::initial();
  held.state = ConnectionState::healthy;
  held.metrics = {23.4, 2.2, 0};
  EXPECT_EQ(tickLine(23.4, held, "14:03:22"), "14:03:22    23ms  loss   0%  jit   2ms  HEALTHY");
  // A latency of 0 counts as none, while the jitter still comes from the held status.
  EXPECT_EQ(tickLine(0, held, "14:03:22"), "14:03:22    ---   loss   0%  jit   2ms  HEALTHY");
  held.metrics = {std::nullopt, 0, 100};
  EXPECT_EQ(tickLine(15, held, "14:03:22"), "14:03:22    ---   loss 100%  jit  ---    HEALTHY");

  TickLineGate gate;
  struct Step {
    uint64_t at;
    bool due;
  };
  // 10'999 is 999 ms after the last due line and waits; 11'000 passes, so refused calls do not
  // move the mark. Going back from 13'000 to 5'000 is due at once and restarts the count, which
  // makes 5'200 wait.
  const Step steps[] = {{10'000, true},  {10'200, false}, {10'999, false}, {11'000, true},
                        {11'400, false}, {13'000, true},  {5'000, true},   {5'200, false}};
  for (const Step& s : steps) EXPECT_EQ(gate.due(s.at), s.due) << s.at;

  DiagnosticLogs logs;
  logs.logTick(20, held, 1'000);
  EXPECT_TRUE(logs.debugLog().lines().empty()) << "nothing while the window is closed";
  logs.setLogTick(true);
  // Lines come at 1'000, 2'000 and 3'000. The closed-window tick at 1'000 must not use up that
  // second, or only two would come.
  for (uint64_t t = 1'000; t < 4'000; t += 200) logs.logTick(20, held, t);
  EXPECT_EQ(logs.debugLog().lines().size(), 3u);
}

TEST(StatusLine, ClockIsLocalTwentyFourHour) {
  // clockText uses local time, so the zone is fixed first, and tzset makes the C library take it
  // up. The setting lasts for the rest of the process.
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(clockText(0), "00:00:00");
  EXPECT_EQ(clockText(50'602), "14:03:22");
}

}  // namespace
}  // namespace app::logs
