#include "core/present/history/path_trace.h"

#include <gtest/gtest.h>

#include <limits>

namespace app::present::history {
namespace {

// A hop that answered (with its address) or stayed silent.
PathHopInfo hop(int64_t ttl, bool answered, std::optional<double> rtt = std::nullopt,
                bool target = false) {
  PathHopInfo h;
  h.ttl = ttl;
  if (answered) h.addr = "10.0." + std::to_string(ttl) + ".1";
  h.rttMs = rtt;
  h.reachedTarget = target;
  return h;
}

std::vector<int64_t> ttls(const std::vector<PathHopInfo>& hops) {
  std::vector<int64_t> out;
  for (const auto& h : hops) out.push_back(h.ttl);
  return out;
}

constexpr const char* kHome =
    "Your router did not answer \u2014 the problem starts inside your home network.";
constexpr const char* kIsp =
    "Your router answered but your ISP's first hop did not \u2014 the problem starts at your ISP.";
constexpr const char* kInside = "The route died inside your ISP's network.";
constexpr const char* kBeyond = "The route died beyond your ISP, out on the internet.";
constexpr const char* kComplete = "The route was complete \u2014 the slowdown is past your network.";
constexpr const char* kNoRoute =
    "Your router answered but had no route onward \u2014 the problem starts at your ISP.";
constexpr const char* kUnclear =
    "Your router answers, but the trace heard nothing back \u2014 it cannot tell where the route "
    "broke beyond your router.";

// A hop that answered "destination unreachable".
PathHopInfo refused(int64_t ttl) {
  PathHopInfo h = hop(ttl, true, 2);
  h.unreachable = true;
  return h;
}

TEST(PathTrace, ShownHopsSilentStartAndVerdict) {
  struct Row {
    const char* what;
    std::vector<PathHopInfo> hops;
    std::optional<int64_t> silentStart;
    std::vector<int64_t> shown;
    const char* verdict;  // nullptr: none
  };
  const Row rows[] = {
      {"empty path", {}, std::nullopt, {}, nullptr},
      {"1 and 3 answered, 2, 4, 5 silent: the run starts at 4",
       {hop(1, true, 1), hop(2, false), hop(3, true, 9), hop(4, false), hop(5, false)},
       4, {1, 3, 4}, kInside},
      {"only hop 1 silent, the rest answered without the target",
       {hop(1, false), hop(2, true, 5), hop(3, true, 8)}, std::nullopt, {2, 3}, nullptr},
      {"every hop silent", {hop(1, false), hop(2, false), hop(3, false)}, 1, {1}, kHome},
      {"router answered, 2 and later silent",
       {hop(1, true, 1), hop(2, false), hop(3, false), hop(4, false)}, 2, {1, 2}, kIsp},
      {"silent from TTL 7 on",
       {hop(1, true), hop(2, true), hop(5, true), hop(6, true), hop(7, false), hop(8, false)},
       7, {1, 2, 5, 6, 7}, kBeyond},
      {"silent from TTL 3",
       {hop(1, true), hop(2, true), hop(3, false)}, 3, {1, 2, 3}, kInside},
      {"a target hop, later hops silent: complete",
       {hop(1, true), hop(5, true, 20, true), hop(6, false)}, 6, {1, 5, 6}, kComplete},
      {"the target hop itself silent: still complete",
       {hop(1, true), hop(2, false, std::nullopt, true)}, 2, {1, 2}, kComplete},
      {"out of TTL order: rows by TTL, the run judged in list order",
       {hop(3, true), hop(1, true), hop(4, false), hop(2, false)}, 4, {1, 3, 4}, kInside},
      {"list order puts TTL 1 last and silent",
       {hop(2, true), hop(3, true), hop(1, false)}, 1, {1, 2, 3}, kHome},
  };
  for (const auto& r : rows) {
    const auto silent = trailingSilentStart(r.hops);
    EXPECT_EQ(silent ? std::optional<int64_t>(silent->ttl) : std::nullopt, r.silentStart) << r.what;
    EXPECT_EQ(ttls(displayHops(r.hops)), r.shown) << r.what;
    const auto verdict = breakVerdict(r.hops, {});
    if (r.verdict) {
      ASSERT_TRUE(verdict) << r.what;
      EXPECT_EQ(*verdict, r.verdict) << r.what;
    } else {
      EXPECT_FALSE(verdict) << r.what << ": " << *verdict;
    }
  }
}

TEST(PathTrace, VerdictNeverContradictsTheRouteEndOrTheEvidence) {
  const std::vector<EvidenceItem> routerUp = {{"Router reachable", true},
                                              {"Internet reachable", false}};
  const std::vector<EvidenceItem> routerDown = {{"Router reachable", false},
                                                {"Internet reachable", false}};
  const std::vector<EvidenceItem> otherPassed = {{"Internet reachable", true}};
  auto silentFromRouter = std::vector<PathHopInfo>{hop(1, false), hop(2, false), hop(3, false)};
  PathHopInfo refusedWithoutAddress = hop(1, false);
  refusedWithoutAddress.unreachable = true;
  struct Row {
    const char* what;
    std::vector<PathHopInfo> hops;
    std::vector<EvidenceItem> evidence;
    std::vector<int64_t> shown;
    const char* verdict;  // nullptr: none
  };
  const Row rows[] = {
      {"router has no route onward", {refused(1)}, routerUp, {1}, kNoRoute},
      {"router has no route onward, whatever the evidence", {refused(1)}, routerDown, {1},
       kNoRoute},
      {"the ISP's first hop has no route", {hop(1, true), refused(2)}, {}, {1, 2}, kInside},
      {"inside the ISP", {hop(1, true), hop(2, true), refused(4)}, {}, {1, 2, 4}, kInside},
      {"out on the internet", {hop(1, true), hop(2, true), refused(6)}, {}, {1, 2, 6}, kBeyond},
      {"the last answer ended nothing: a long route, no verdict",
       {hop(1, true), hop(12, true)}, routerUp, {1, 12}, nullptr},
      {"silent from the router, which the evidence has reachable", silentFromRouter, routerUp,
       {1}, kUnclear},
      {"silent from the router, which the evidence has unreachable", silentFromRouter,
       routerDown, {1}, kHome},
      {"silent from the router, no evidence", silentFromRouter, {}, {1}, kHome},
      {"silent from the router, only other checks passed", silentFromRouter, otherPassed, {1},
       kHome},
      {"a refusal without an address is silence", {refusedWithoutAddress}, routerUp, {1},
       kUnclear},
      {"router answered, ISP silent: the evidence changes nothing",
       {hop(1, true), hop(2, false)}, routerUp, {1, 2}, kIsp},
      {"complete wins over the evidence", {hop(1, false), hop(2, true, 9, true)}, routerDown,
       {2}, kComplete},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(ttls(displayHops(r.hops)), r.shown) << r.what;
    const auto verdict = breakVerdict(r.hops, r.evidence);
    if (r.verdict) {
      ASSERT_TRUE(verdict) << r.what;
      EXPECT_EQ(*verdict, r.verdict) << r.what;
    } else {
      EXPECT_FALSE(verdict) << r.what << ": " << *verdict;
    }
  }
}

TEST(PathTrace, EqualTtlsKeepTheirListOrder) {
  auto a = hop(2, true);
  a.addr = "a";
  auto b = hop(2, true);
  b.addr = "b";
  const auto shown = displayHops({hop(3, true), a, hop(1, true), b});
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[1].addr, "a");
  EXPECT_EQ(shown[2].addr, "b");
}

TEST(PathTrace, RowLook) {
  struct Row {
    PathHopInfo hop;
    const char* label;
    const char* symbol;
    Token token;
    const char* time;
    Token timeToken;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Row rows[] = {
      {hop(1, true, 1.2), "Your router  \u00b7  10.0.1.1", "checkmark", Token::green, "1 ms",
       Token::textLabel},
      {hop(2, false), "ISP first hop", "xmark", Token::red, "no answer", Token::redSoft},
      {hop(3, true, 23.9), "ISP network  \u00b7  10.0.3.1", "checkmark", Token::green, "23 ms",
       Token::textLabel},
      {hop(4, true), "ISP network  \u00b7  10.0.4.1", "checkmark", Token::green, "no answer",
       Token::redSoft},
      {hop(5, true, 30, true), "Destination  \u00b7  10.0.5.1", "checkmark", Token::green, "30 ms",
       Token::textLabel},
      {hop(7, false), "Internet backbone", "xmark", Token::red, "no answer", Token::redSoft},
      {hop(9, false, std::nullopt, true), "Destination", "checkmark", Token::red, "no answer",
       Token::redSoft},
      {hop(2, true, 5, true), "ISP first hop  \u00b7  10.0.2.1", "checkmark", Token::green, "5 ms",
       Token::textLabel},
      {hop(6, true, nan), "Internet backbone  \u00b7  10.0.6.1", "checkmark", Token::green, "---",
       Token::textLabel},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(legLabel(r.hop), r.label);
    EXPECT_EQ(hopSymbol(r.hop), r.symbol) << r.label;
    EXPECT_EQ(hopToken(r.hop), r.token) << r.label;
    const auto t = hopTime(r.hop);
    EXPECT_EQ(t.text, r.time) << r.label;
    EXPECT_EQ(t.token, r.timeToken) << r.label;
  }
}

}  // namespace
}  // namespace app::present::history
