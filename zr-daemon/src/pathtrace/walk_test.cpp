/*
 * Runs walk_path against a scripted prober instead of sockets, so the placing of each answer is
 * checked without a network or real waiting. A script maps a TTL and the count of its earlier asks
 * to an answer; the prober logs every ask as it replies. The tests then compare the hops that come
 * out, and the log shows which TTLs were asked, in what order and with which timing.
 */
#include "pathtrace/walk.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace std::chrono_literals;
using zr::pathtrace::HopAnswer;
using zr::pathtrace::Ipv4;
using zr::pathtrace::PathHop;
using Kind = HopAnswer::Kind;

const Ipv4 kTarget{203, 0, 113, 1};
const Ipv4 kRouter{192, 0, 2, 1};
const Ipv4 kIsp{198, 51, 100, 2};
// The two asks differ in window and gap, so a logged ask tells a first probe from a recheck.
const zr::pathtrace::WalkTiming kTiming{{900ms, 100ms}, {4000ms, 50ms}};

HopAnswer te(Ipv4 from, float rtt = 1) { return {Kind::kTimeExceeded, from, rtt}; }
HopAnswer unreach(Ipv4 from, float rtt = 2) { return {Kind::kUnreachable, from, rtt}; }
HopAnswer echo(Ipv4 from, float rtt = 9) { return {Kind::kEchoReply, from, rtt}; }

// These four builders fill PathHop by position: round trip, address, reached, TTL, unreachable.
// Reordering its fields would change what they mean.
PathHop silent(uint8_t ttl) { return {std::nullopt, std::nullopt, false, ttl}; }
PathHop answered(uint8_t ttl, Ipv4 a, float rtt) { return {rtt, a, false, ttl}; }
PathHop refused(uint8_t ttl, Ipv4 a, float rtt) { return {rtt, a, false, ttl, true}; }
PathHop reached(uint8_t ttl, Ipv4 a, float rtt) { return {rtt, a, true, ttl}; }

// A prober that answers from a script: the n-th ask of a TTL (counting
// from 0) gets script[{ttl, n}], silence otherwise; it records each ask.
struct Scripted {
  std::map<std::pair<int, int>, HopAnswer> script;
  std::vector<std::pair<int, zr::pathtrace::Ask>> asked;

  HopAnswer operator()(uint8_t ttl, const zr::pathtrace::Ask& ask) {
    int n = 0;
    // Counted before this ask is logged, so a TTL's first ask is number 0 and its recheck number
    // 1.
    for (const auto& a : asked) n += a.first == ttl;
    asked.emplace_back(ttl, ask);
    auto it = script.find({ttl, n});
    return it == script.end() ? HopAnswer{} : it->second;
  }
};

}  // namespace

TEST(WalkPath, PlacesEachAnswerWhereItCanOnlyHaveComeFrom) {
  // In the case with several silent hops, TTL 2 and 3 are silent and kIsp's report arrives at 4.
  // Hop 4 is entered as silent, the search back stops at hop 2, and its second ask, script[{2,
  // 1}], hears kIsp. Hops 2 to 4 are then replaced by one refused hop 2, and the log reads 1, 2,
  // 3, 4, 2.
  const struct {
    const char* name;
    std::map<std::pair<int, int>, HopAnswer> script;
    std::vector<PathHop> hops;
    std::vector<int> asked;  // TTLs in the order they were probed
  } cases[] = {
      {"router, then the target",
       {{{1, 0}, te(kRouter, 1.5f)}, {{2, 0}, echo(kTarget, 20)}},
       {answered(1, kRouter, 1.5f), reached(2, kTarget, 20)},
       {1, 2}},
      {"router without a route answers TTL 1: its hop, and the trace ends",
       {{{1, 0}, unreach(kRouter, 0.8f)}},
       {refused(1, kRouter, 0.8f)},
       {1}},
      {"the ISP's router without a route, behind an answering home router",
       {{{1, 0}, te(kRouter)}, {{2, 0}, unreach(kIsp, 4)}},
       {answered(1, kRouter, 1), refused(2, kIsp, 4)},
       {1, 2}},
      {"router's TTL 1 report rate-limited, TTL 2's not: asked again, placed at 1",
       {{{2, 0}, unreach(kRouter)}, {{1, 1}, unreach(kRouter, 3)}},
       {refused(1, kRouter, 3)},
       {1, 2, 1}},
      {"asked again and still silent: no guessed place, the trace ends",
       {{{2, 0}, unreach(kRouter)}},
       {silent(1), silent(2)},
       {1, 2, 1}},
      {"the recheck hears time exceeded: that hop is filled, the reporter stays unplaced",
       {{{3, 0}, unreach(kIsp)}, {{1, 0}, te(kRouter)}, {{2, 1}, te({10, 0, 0, 2})}},
       {answered(1, kRouter, 1), answered(2, {10, 0, 0, 2}, 1), silent(3)},
       {1, 2, 3, 2}},
      {"the recheck asks the first of several silent hops",
       {{{1, 0}, te(kRouter)}, {{4, 0}, unreach(kIsp)}, {{2, 1}, unreach(kIsp, 7)}},
       {answered(1, kRouter, 1), refused(2, kIsp, 7)},
       {1, 2, 3, 4, 2}},
      {"a report from the hop that already answered: the break lies beyond it",
       {{{1, 0}, te(kRouter)}, {{2, 0}, unreach(kRouter)}},
       {answered(1, kRouter, 1), silent(2)},
       {1, 2}},
      {"the target refusing the echo still reached it",
       {{{1, 0}, te(kRouter)}, {{2, 0}, unreach(kTarget, 5)}},
       {answered(1, kRouter, 1), {5.0f, kTarget, true, 2, true}},
       {1, 2}},
      {"echo reply without an address names the target",
       {{{1, 0}, HopAnswer{Kind::kEchoReply, std::nullopt, 6}}},
       {reached(1, kTarget, 6)},
       {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scripted probe{c.script, {}};
    // walk_path takes a std::function, which would hold a copy of the prober; std::ref keeps the
    // log in this one, where it is read below.
    auto hops = zr::pathtrace::walk_path(kTarget, 12, kTiming, std::ref(probe));
    EXPECT_EQ(hops, c.hops);
    std::vector<int> asked;
    for (const auto& a : probe.asked) asked.push_back(a.first);
    EXPECT_EQ(asked, c.asked);
  }
}

TEST(WalkPath, SilentPathProbesEveryTtlOnceWithTheHopWindow) {
  Scripted probe;
  auto hops = zr::pathtrace::walk_path(kTarget, 12, kTiming, std::ref(probe));
  ASSERT_EQ(hops.size(), 12u);
  for (uint8_t t = 1; t <= 12; ++t) EXPECT_EQ(hops[t - 1], silent(t));
  // Silence alone causes no recheck; only an unreachable report that cannot be placed does, so
  // there is no thirteenth ask.
  ASSERT_EQ(probe.asked.size(), 12u);
  for (const auto& a : probe.asked) EXPECT_EQ(a.second, kTiming.hop);
}

TEST(WalkPath, TheRecheckAsksAsTheRecheckTimingSays) {
  // TTL 1 is silent and TTL 2 hears the router, so the asks go 1, 2, 1 and the third is the
  // recheck.
  Scripted probe{{{{2, 0}, unreach(kRouter)}}, {}};
  zr::pathtrace::walk_path(kTarget, 12, kTiming, std::ref(probe));
  ASSERT_EQ(probe.asked.size(), 3u);
  EXPECT_EQ(probe.asked[0].second, kTiming.hop);
  EXPECT_EQ(probe.asked[2].second, kTiming.recheck);
}
