/*
 * Drives a Watcher with a hand-filled system and checks what it reports. A test sets applications,
 * frontmost process, process tree and sockets in a FakeSystem, calls poll, and compares the lines
 * a Recorder wrote from the two callbacks, or the hysteresis state behind the accessors. State
 * builds up from poll to poll within a test, so the order of the steps matters. Taking the
 * recorded lines empties the record, so a comparison covers the polls since the previous take.
 */
#include "core/detect/watcher.h"

#include <gtest/gtest.h>

#include <map>

#include "core/detect/testing/endpoint_print.h"

namespace app::detect {
namespace {

// The system as a table: set the fields, then poll.
struct FakeSystem final : PlatformSnapshot {
  std::vector<RunningApp> apps;
  std::optional<int32_t> front;
  std::map<int32_t, std::vector<int32_t>> children;
  // By process, not by application: a test can put traffic on a child that is not in `apps`.
  std::map<int32_t, std::vector<Endpoint>> sockets;

  std::vector<RunningApp> applications() override { return apps; }
  std::optional<int32_t> frontmostPid() override { return front; }
  // operator[] adds an empty list for an unknown pid, so a process a test says nothing about has
  // no children; the socket table works the same way.
  std::vector<int32_t> childPids(int32_t pid) override { return children[pid]; }
  std::vector<Endpoint> remoteEndpoints(int32_t pid) override { return sockets[pid]; }
};

// Marked as a game by the fourth field, the one difference from plain(). The mark alone does not
// make a candidate: launchers and the own id are ruled out even with it.
RunningApp game(int32_t pid, std::string id, std::string label) {
  return {pid, std::move(id), std::move(label), true, {}};
}
RunningApp plain(int32_t pid, std::string id, std::string label) {
  return {pid, std::move(id), std::move(label), false, {}};
}
Endpoint udp(const std::string& host, uint32_t port) { return {host, port, Transport::udp}; }
Endpoint tcp(const std::string& host, uint32_t port) { return {host, port, Transport::tcp}; }

// Records every callback as one line.
struct Recorder {
  std::vector<std::string> events;

  explicit Recorder(Watcher& w) {
    w.onTarget = [this](const std::string& label, const std::string& host, uint32_t port) {
      // With no target both texts are empty and the port is 0, which leaves three spaces in a row:
      // "target   0".
      events.push_back("target " + label + " " + host + " " + std::to_string(port));
    };
    w.onDetection = [this](const std::optional<RealtimeDetection>& d) {
      if (!d) {
        events.push_back("detection none");
        return;
      }
      events.push_back("detection " + d->label + " " + d->bundleID + " " +
                       (d->confidence == RealtimeDetection::Confidence::high ? "high" : "medium") +
                       " " + d->transportSummary + (d->endpointConfirmed ? " confirmed" : ""));
    };
  }
  std::vector<std::string> take() { return std::exchange(events, {}); }
};

using Lines = std::vector<std::string>;

// One win makes the endpoint pending, the second confirms it. The detection is reported twice
// because its confirmed flag is part of the value compared; on confirmation the target goes out
// before it.
TEST(Watcher, ConfirmsOnTheSecondWinWithTheTargetFirst) {
  Watcher w;
  Recorder r(w);
  FakeSystem sys;
  sys.apps = {game(100, "lab-game", "Lab Arena")};
  sys.sockets[100] = {udp("198.18.0.10", 50000), tcp("198.18.0.10", 443)};

  w.poll(sys);
  EXPECT_EQ(r.take(), (Lines{"detection Lab Arena lab-game high "
                             "Live UDP traffic · measurable fallback"}));
  // 443 is the TCP port on the winning host, not the UDP port 50000; with UDP alone the port is 0,
  // as in the tests below.
  EXPECT_EQ(w.pendingTarget(), (ActiveTarget{"Lab Arena", "198.18.0.10", 443}));
  w.poll(sys);
  EXPECT_EQ(r.take(), (Lines{"target Lab Arena 198.18.0.10 443",
                             "detection Lab Arena lab-game high "
                             "Live UDP traffic · measurable fallback confirmed"}));
  w.poll(sys);  // nothing changed: nothing called
  EXPECT_TRUE(r.take().empty());
}

// The last reported target starts unset rather than as "none", so the first poll without a target
// counts as a change. The detection starts as none and stays silent.
TEST(Watcher, FirstEmptyPollClearsTheTargetOnce) {
  Watcher w;
  Recorder r(w);
  FakeSystem sys;
  sys.apps = {plain(5, "org.gnome.TextEditor", "Text Editor")};
  w.poll(sys);
  EXPECT_EQ(r.take(), (Lines{"target   0"}));  // the detection was none already
  w.poll(sys);
  EXPECT_TRUE(r.take().empty());
}

// Misses add up until the target is dropped or wins again. Here the count reads 1, 2, 2, 3, 4: a
// win by another host in between leaves it alone.
TEST(Watcher, FourMissesNeedNotBeConsecutive) {
  Watcher w;
  Recorder r(w);
  FakeSystem sys;
  const RunningApp arena = game(100, "lab-game", "Lab Arena");
  const std::vector<Endpoint> a = {udp("198.18.0.10", 50000), tcp("198.18.0.10", 443)};
  sys.apps = {arena};
  sys.sockets[100] = a;
  w.poll(sys);
  w.poll(sys);
  ASSERT_TRUE(w.activeTarget());
  r.take();

  sys.front = 100;
  sys.sockets[100] = {};  // frontmost without traffic: miss 1
  w.poll(sys);
  EXPECT_EQ(r.take(), (Lines{"detection Lab Arena lab-game medium Waiting for live network traffic"}));
  sys.apps = {};  // gone: miss 2
  w.poll(sys);
  sys.apps = {arena};  // another host wins: neither counts nor resets
  sys.sockets[100] = {udp("198.18.0.20", 3478)};
  w.poll(sys);
  EXPECT_EQ(w.activeTargetMissingPolls(), 2);
  sys.apps = {};  // miss 3
  w.poll(sys);
  // This line comes from the poll where the other host won. The polls without any application
  // added none: while the target is held, a missing candidate keeps the last detection.
  EXPECT_EQ(r.take(), (Lines{"detection Lab Arena lab-game high Live UDP traffic · ICMP validation"}));
  w.poll(sys);  // miss 4
  EXPECT_EQ(r.take(), (Lines{"detection none", "target   0"}));
  EXPECT_FALSE(w.activeTarget());
}

// A caller may stop polling while nothing but a change of the listed
// applications could decide anything: through a game's whole life, in steps.
TEST(Watcher, NeedsPollsOnlyWhileARealtimeAppIsListedOrATargetIsHeld) {
  Watcher w("Korvanelle");
  FakeSystem sys;
  const RunningApp arena = game(100, "lab-game", "Lab Arena");
  struct Step {
    const char* what;
    std::vector<RunningApp> apps;
    std::vector<Endpoint> sockets;
    bool needsPolls;
  } steps[] = {
      {"nothing listed", {}, {}, false},
      {"plain apps, a launcher and ourselves",
       {plain(5, "org.gnome.TextEditor", "Text Editor"), game(10, "steam", "Steam"),
        game(12, "korvanelle", "Korvanelle")},
       {udp("198.18.0.10", 50000)},
       false},
      {"a game without traffic: its traffic may start at any poll", {arena}, {}, true},
      {"its traffic: pending", {arena}, {udp("198.18.0.10", 50000)}, true},
      {"confirmed", {arena}, {udp("198.18.0.10", 50000)}, true},
      {"gone: miss 1", {}, {}, true},
      {"miss 2", {}, {}, true},
      {"miss 3", {}, {}, true},
      {"miss 4: the target is dropped", {}, {}, false},
      {"still nothing", {}, {}, false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    sys.apps = step.apps;
    // A step without applications leaves the old sockets of pid 100 in the table. The misses come
    // from the application no longer being listed.
    for (const auto& a : step.apps) sys.sockets[a.pid] = step.sockets;
    w.poll(sys);
    EXPECT_EQ(w.needsPolls(), step.needsPolls);
  }
  EXPECT_FALSE(w.activeTarget());
}

TEST(Watcher, ActiveTargetWinningAgainResetsTheMisses) {
  Watcher w;
  Recorder r(w);
  FakeSystem sys;
  sys.apps = {game(100, "lab-game", "Lab Arena")};
  sys.sockets[100] = {udp("198.18.0.10", 50000)};
  w.poll(sys);
  w.poll(sys);
  const auto running = sys.apps;
  // Six misses in all, but three at most in a row before a win sets the count back to 0, so the
  // limit of 4 is not reached.
  for (int round = 0; round < 2; ++round) {
    sys.apps = {};
    for (int i = 0; i < 3; ++i) w.poll(sys);
    sys.apps = running;
    w.poll(sys);
    EXPECT_EQ(w.activeTargetMissingPolls(), 0);
  }
  EXPECT_TRUE(w.activeTarget());
  // Three polls without it change nothing; the fourth drops it.
  sys.apps = {};
  r.take();
  for (int i = 0; i < 3; ++i) w.poll(sys);
  EXPECT_TRUE(r.take().empty());
  w.poll(sys);
  EXPECT_EQ(r.take(), (Lines{"detection none", "target   0"}));
}

TEST(Watcher, AlternatingHostsNeverConfirm) {
  Watcher w;
  Recorder r(w);
  FakeSystem sys;
  sys.apps = {game(100, "lab-game", "Lab Arena")};
  // Even polls offer .10 and odd polls .20, so neither host wins twice running. Each win starts
  // the pending count over for its own host, and the two wins that confirm are not reached.
  for (int i = 0; i < 10; ++i) {
    sys.sockets[100] = {udp(i % 2 ? "198.18.0.20" : "198.18.0.10", 3478)};
    w.poll(sys);
    EXPECT_FALSE(w.activeTarget());
  }
  // rfind from position 0 tests just the start of the line; npos means it is not a target line,
  // the clearing one included.
  for (const auto& e : r.take()) EXPECT_EQ(e.rfind("target", 0), std::string::npos) << e;
}

TEST(Watcher, EqualScoresGoToTheLabelThatSortsFirst) {
  for (bool betaFirst : {true, false}) {
    Watcher w;
    Recorder r(w);
    FakeSystem sys;
    const RunningApp beta = game(1, "beta-game", "Beta"), alpha = game(2, "alpha-game", "Alpha");
    // Beta has the lower pid and is listed first in one round, so neither pid nor list order can
    // explain Alpha winning both.
    sys.apps = betaFirst ? std::vector{beta, alpha} : std::vector{alpha, beta};
    sys.sockets[1] = {udp("198.18.0.1", 3478)};
    sys.sockets[2] = {udp("198.18.0.2", 3478)};
    w.poll(sys);
    ASSERT_EQ(r.events.size(), 1u);
    EXPECT_EQ(r.events[0].rfind("detection Alpha alpha-game", 0), 0u) << r.events[0];
  }
}

TEST(Watcher, LaunchersIgnoredAppsAndPlainAppsAreNoCandidates) {
  Watcher w("Korvanelle");
  Recorder r(w);
  FakeSystem sys;
  // Steam's desktop entry says Game and it has live UDP; the game it started
  // (its child, with a window of its own) is the one detected.
  RunningApp steam = game(10, "steam", "Steam");
  sys.apps = {steam, game(11, "steam:570", "Dota 2"), game(12, "korvanelle", "Korvanelle"),
              plain(13, "org.gnome.TextEditor", "Text Editor")};
  sys.children[10] = {11};
  sys.sockets[10] = {udp("198.18.0.50", 27015)};
  sys.sockets[11] = {udp("198.18.0.60", 27015)};
  sys.sockets[12] = {udp("198.18.0.70", 27015)};
  sys.sockets[13] = {udp("198.18.0.80", 27015)};
  w.poll(sys);
  w.poll(sys);
  EXPECT_EQ(w.activeTarget(), (ActiveTarget{"Dota 2", "198.18.0.60", 0}));
}

TEST(Watcher, EndpointsComeFromTheWholeTreeAndOnlyPublicHosts) {
  Watcher w;
  Recorder r(w);
  FakeSystem sys;
  sys.apps = {game(100, "lab-game", "Lab Arena")};
  sys.children = {{100, {101}}, {101, {102}}};
  // Three hosts that must not be chosen: two private addresses and a private one written in
  // IPv4-mapped IPv6 form. They leave no streak either, as the exact map below shows.
  sys.sockets[100] = {udp("192.168.1.10", 3478), tcp("10.0.0.1", 443), udp("::ffff:10.0.0.2", 9)};
  sys.sockets[102] = {udp("198.18.0.10", 3478)};
  w.poll(sys);
  EXPECT_EQ(w.pendingTarget(), (ActiveTarget{"Lab Arena", "198.18.0.10", 0}));
  EXPECT_EQ(w.endpointStreaks(), (StreakMap{{"lab-game|198.18.0.10", 1}}));
}

TEST(Watcher, CallAppsNeedMediaUDPOnTheChosenHost) {
  Watcher w;
  Recorder r(w);
  FakeSystem sys;
  sys.apps = {plain(7, "com.discordapp.Discord", "discord")};
  sys.sockets[7] = {tcp("198.18.0.5", 443), tcp("198.18.0.5", 443)};
  w.poll(sys);
  EXPECT_EQ(r.take(), (Lines{"target   0"}));  // TCP 443 only: no candidate

  // A TCP-only host seen for ten polls outscores a new media host.
  sys.sockets[7] = std::vector<Endpoint>(8, tcp("198.18.0.5", 8080));
  for (int i = 0; i < 10; ++i) w.poll(sys);
  sys.sockets[7].push_back(udp("198.18.0.6", 50000));
  w.poll(sys);
  // The rule looks at the chosen host alone: media UDP to another host of the same process does
  // not make the call a candidate.
  EXPECT_TRUE(r.take().empty());
  // Once it leads, the call is detected; with TCP on the same host, high.
  sys.sockets[7] = {udp("198.18.0.6", 50000), tcp("198.18.0.6", 443)};
  w.poll(sys);
  EXPECT_EQ(r.take(),
            (Lines{"detection Discord com.discordapp.Discord high Live UDP traffic · measurable "
                   "fallback"}));
}

TEST(Watcher, GamesWithoutTrafficCountOnlyWhenFrontmost) {
  Watcher w;
  Recorder r(w);
  FakeSystem sys;
  sys.apps = {game(3, "lab-game", "Lab Arena")};
  w.poll(sys);
  EXPECT_EQ(r.take(), (Lines{"target   0"}));
  sys.front = 3;
  w.poll(sys);
  EXPECT_EQ(r.take(), (Lines{"detection Lab Arena lab-game medium Waiting for live network traffic"}));
  // Frontmost is worth 120: a known game without traffic (1200 + 120)
  // outscores a call with media UDP (1000 + 135 + 90 + 8).
  sys.apps.push_back(plain(4, "zoom", "zoom"));
  sys.sockets[4] = {udp("198.18.0.9", 8801), tcp("198.18.0.9", 443)};
  // 1320 against 1233: the game stays the winner and its detection is the same value, so nothing
  // is reported.
  w.poll(sys);
  EXPECT_TRUE(r.take().empty());
}

TEST(Watcher, StreaksCountToThirtyAndDropWhenUnseen) {
  Watcher w;
  FakeSystem sys;
  sys.apps = {game(1, "Lab-Game", "Lab Arena")};
  sys.sockets[1] = {udp("198.18.0.1", 3478)};
  for (int i = 0; i < 40; ++i) w.poll(sys);
  EXPECT_EQ(w.endpointStreaks(), (StreakMap{{"lab-game|198.18.0.1", 30}}));
  sys.sockets[1] = {udp("198.18.0.2", 3478)};
  w.poll(sys);
  EXPECT_EQ(w.endpointStreaks(), (StreakMap{{"lab-game|198.18.0.2", 1}}));
}

// The first poll stores "lab-game" as having no realtime kind, and the later game mark is not
// looked at. The second id differs in case, which changes nothing because the cache is keyed by
// the lowercased id.
TEST(Watcher, KindIsDecidedOncePerId) {
  Watcher w;
  Recorder r(w);
  FakeSystem sys;
  sys.apps = {plain(1, "lab-game", "Lab Arena")};
  sys.sockets[1] = {udp("198.18.0.1", 3478)};
  w.poll(sys);
  sys.apps = {game(1, "Lab-Game", "Lab Arena")};  // its desktop entry appears later
  w.poll(sys);
  EXPECT_EQ(r.take(), (Lines{"target   0"}));
}

}  // namespace
}  // namespace app::detect
