/*
 * Checks which hops are shown, how each row reads and which sentence the trace gets. Hops are
 * built by small helpers and run through tables, first without any checks from the incident, then
 * with fixed contexts for each kind of failure. A further test crosses a set of trace shapes with
 * those contexts and lists the sentences that must not appear. The last tests cover how the
 * context is read from an incident, the order of equal TTLs and the look of a row.
 */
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

// Reduces hops to their TTLs, so that a table row can state the shown hops and their order as
// plain numbers.
std::vector<int64_t> ttls(const std::vector<PathHopInfo>& hops) {
  std::vector<int64_t> out;
  for (const auto& h : hops) out.push_back(h.ttl);
  return out;
}

// The sentences are written out again here because the ones in the code under test are local to
// its own source file. A change of wording there has to be made here too.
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
constexpr const char* kCompleteAgain =
    "The route was complete again when traced \u2014 the failure came and went.";
constexpr const char* kCompleteLocal =
    "The route was complete \u2014 the trouble lies between this device and your router.";
constexpr const char* kRouterNoRouteDespiteCheck =
    "Your router answered the trace but not the router check, and had no route onward.";
constexpr const char* kRouterDespiteCheck =
    "The trace reached your router, though it failed the router check \u2014 the trace cannot "
    "tell where the connection broke.";
constexpr const char* kServerSilent =
    "The tracked server did not answer the trace, while your router and internet checks did "
    "\u2014 the problem lies with the service or the route to it.";
constexpr const char* kServerNoRoute =
    "A router on the way had no route to the tracked server \u2014 the problem lies on the route "
    "to the service.";
constexpr const char* kNotThrough =
    "The trace did not get through, though your internet checks passed \u2014 it cannot tell "
    "where the route broke.";

// A hop that answered "destination unreachable".
PathHopInfo refused(int64_t ttl) {
  // The address matters: breakVerdict takes a refusal into account only from a hop that has one.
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
  // In the row out of TTL order the silent run starts at 4, the third in the list, so the silent 2
  // after it is dropped and 1, 3, 4 remain. Sorting first would have shown 1, 2, 3, 4. The row
  // with TTL 1 last is judged the same way: it blames the router although 2 and 3 answered. A
  // silent run after the target is still found, but does not change the sentence.
  const Row rows[] = {
      {"empty path", {}, std::nullopt, {}, nullptr},
      {"1 and 3 answered, 2, 4, 5 silent: the run starts at 4",
       {hop(1, true, 1), hop(2, false), hop(3, true, 9), hop(4, false), hop(5, false)},
       4,
       {1, 2, 3, 4},
       kInside},
      {"only hop 1 silent, the rest answered without the target: shown silent",
       {hop(1, false), hop(2, true, 5), hop(3, true, 8)},
       std::nullopt,
       {1, 2, 3},
       nullptr},
      {"every hop silent", {hop(1, false), hop(2, false), hop(3, false)}, 1, {1}, kHome},
      {"router answered, 2 and later silent",
       {hop(1, true, 1), hop(2, false), hop(3, false), hop(4, false)},
       2,
       {1, 2},
       kIsp},
      {"silent from TTL 7 on",
       {hop(1, true), hop(2, true), hop(5, true), hop(6, true), hop(7, false), hop(8, false)},
       7,
       {1, 2, 5, 6, 7},
       kBeyond},
      {"silent from TTL 3", {hop(1, true), hop(2, true), hop(3, false)}, 3, {1, 2, 3}, kInside},
      {"a target hop, later hops silent: complete",
       {hop(1, true), hop(5, true, 20, true), hop(6, false)},
       6,
       {1, 5, 6},
       kComplete},
      {"the target hop itself silent: still complete",
       {hop(1, true), hop(2, false, std::nullopt, true)},
       2,
       {1, 2},
       kComplete},
      {"out of TTL order: rows by TTL, the run judged in list order",
       {hop(3, true), hop(1, true), hop(4, false), hop(2, false)},
       4,
       {1, 3, 4},
       kInside},
      {"silent hops before the target are shown",
       {hop(1, false), hop(2, false), hop(3, true, 9, true)},
       std::nullopt,
       {1, 2, 3},
       kComplete},
      {"list order puts TTL 1 last and silent",
       {hop(2, true), hop(3, true), hop(1, false)},
       1,
       {1, 2, 3},
       kHome},
  };
  for (const auto& r : rows) {
    const auto silent = trailingSilentStart(r.hops);
    // Only the TTL of the found hop is compared, and an empty result has to match an empty
    // expectation.
    EXPECT_EQ(silent ? std::optional<int64_t>(silent->ttl) : std::nullopt, r.silentStart) << r.what;
    EXPECT_EQ(ttls(displayHops(r.hops)), r.shown) << r.what;
    // An incident without its checks: the hops alone decide.
    const auto verdict = breakVerdict(r.hops, RouteContext{});
    if (r.verdict) {
      // The assertion leaves the test when there is no verdict, so the next line never reads an
      // empty optional. The remaining rows are then not run.
      ASSERT_TRUE(verdict) << r.what;
      EXPECT_EQ(*verdict, r.verdict) << r.what;
    } else {
      // The streamed verdict is evaluated only when the check fails, which is when there is one to
      // read.
      EXPECT_FALSE(verdict) << r.what << ": " << *verdict;
    }
  }
}

// What the incident says: its router and internet checks, and whether it
// blames the tracked server or the home network.
const RouteContext kRouterDown{false, false, false};
// The values are, in order, the router check, the internet check, the blame on the remote service
// and the blame on the home network. The last one stays false where it is left out.
const RouteContext kInternetDown{true, false, false};
const RouteContext kBothUp{true, true, false};
// Differs from the context with both checks passed only in the blame, so a different sentence for
// the same hops comes from the blame alone.
const RouteContext kRemote{true, true, true};
// Loss at the router's home side: every check passes, the verdict is local.
const RouteContext kHomeLoss{true, true, false, true};

// The same hops return under several contexts, and what changes between those rows is the
// incident's part in the sentence. A route that reaches its target at TTL 2 reads as complete
// again after a failed check, complete when all checks passed, and complete with local trouble
// under a home-network verdict.
TEST(PathTrace, SentenceAgreesWithTheIncidentsChecksAndVerdict) {
  // Three rows share this trace: with the router check failed it blames the home network, and with
  // the router reachable it says only that the trace cannot tell.
  const auto silentFromRouter =
      std::vector<PathHopInfo>{hop(1, false), hop(2, false), hop(3, false)};
  // Without an address the refusal must not count. If it did, TTL 1 would give the sentence about
  // a router without a route onward.
  PathHopInfo refusedWithoutAddress = hop(1, false);
  refusedWithoutAddress.unreachable = true;
  struct Row {
    const char* what;
    std::vector<PathHopInfo> hops;
    RouteContext incident;
    std::vector<int64_t> shown;
    const char* verdict;  // nullptr: none
  };
  // A silent hop 1 followed by a refusal at TTL 2 shows the weight of the router check. If the
  // check failed, the answer from TTL 2 keeps the router from being called silent; if it passed,
  // the refusal places the break inside the ISP. A remote-service incident with a refusal at that
  // same TTL speaks of the route to the server instead of the ISP.
  const Row rows[] = {
      // The outage was over by the time the trace got through.
      {"traced after the router came back",
       {hop(1, true, 1), hop(2, true, 9, true)},
       kRouterDown,
       {1, 2},
       kCompleteAgain},
      {"traced after the internet came back",
       {hop(1, true, 1), hop(2, true, 9, true)},
       kInternetDown,
       {1, 2},
       kCompleteAgain},
      {"a blackout that ended during the trace: its silent hops shown",
       {hop(1, false), hop(2, false), hop(3, false), hop(4, true, 9, true)},
       kRouterDown,
       {1, 2, 3, 4},
       kCompleteAgain},
      {"complete while every check passed: past your network",
       {hop(1, true, 1), hop(2, true, 9, true)},
       kBothUp,
       {1, 2},
       kComplete},
      {"complete under a home-network verdict: never past your network",
       {hop(1, true, 1), hop(2, true, 9, true)},
       kHomeLoss,
       {1, 2},
       kCompleteLocal},
      // Traced while it lasted.
      {"a blackout traced while it lasts", silentFromRouter, kRouterDown, {1}, kHome},
      {"silent from the router, which the checks had reachable",
       silentFromRouter,
       kInternetDown,
       {1},
       kUnclear},
      {"a refusal without an address is silence",
       {refusedWithoutAddress},
       kInternetDown,
       {1},
       kUnclear},
      // A router that ignores the check's echo but routes (or reports).
      {"a router that answered though its check failed, no route onward",
       {refused(1)},
       kRouterDown,
       {1},
       kRouterNoRouteDespiteCheck},
      {"a router that answered though its check failed, silent beyond",
       {hop(1, true, 1), hop(2, false), hop(3, false)},
       kRouterDown,
       {1, 2},
       kRouterDespiteCheck},
      {"a silent router whose upstream hop replied net unreachable",
       {hop(1, false), refused(2)},
       kRouterDown,
       {1, 2},
       kRouterDespiteCheck},
      {"the same with the router's check passed: the ISP",
       {hop(1, false), refused(2)},
       kInternetDown,
       {1, 2},
       kInside},
      {"router has no route onward, its check passed", {refused(1)}, kInternetDown, {1}, kNoRoute},
      {"router answered, ISP silent", {hop(1, true), hop(2, false)}, kInternetDown, {1, 2}, kIsp},
      {"inside the ISP",
       {hop(1, true), hop(2, true), refused(4)},
       kInternetDown,
       {1, 2, 4},
       kInside},
      {"out on the internet",
       {hop(1, true), hop(2, true), refused(6)},
       kInternetDown,
       {1, 2, 6},
       kBeyond},
      {"the last answer ended nothing: a long route, no sentence",
       {hop(1, true), hop(12, true)},
       kInternetDown,
       {1, 12},
       nullptr},
      // A remote-service incident traces the server it blames.
      {"the route to the server complete",
       {hop(1, true, 1), hop(2, true, 30, true)},
       kRemote,
       {1, 2},
       kComplete},
      {"the server silent",
       {hop(1, true, 1), hop(2, true, 5), hop(3, false)},
       kRemote,
       {1, 2, 3},
       kServerSilent},
      {"no route to the server", {hop(1, true, 1), refused(2)}, kRemote, {1, 2}, kServerNoRoute},
      {"the server's trace silent from the router", silentFromRouter, kRemote, {1}, kUnclear},
      // Every check passed, and the trace did not get through.
      {"checks passed, trace silent beyond the router",
       {hop(1, true), hop(2, false)},
       kBothUp,
       {1, 2},
       kNotThrough},
      {"checks passed, a router without a route",
       {hop(1, true), refused(3)},
       kBothUp,
       {1, 3},
       kNotThrough},
  };
  for (const auto& r : rows) {
    // The rows are the same whatever the incident says, since displayHops sees only the hops.
    EXPECT_EQ(ttls(displayHops(r.hops)), r.shown) << r.what;
    const auto verdict = breakVerdict(r.hops, r.incident);
    if (r.verdict) {
      ASSERT_TRUE(verdict) << r.what;
      EXPECT_EQ(*verdict, r.verdict) << r.what;
    } else {
      EXPECT_FALSE(verdict) << r.what << ": " << *verdict;
    }
  }
}

// Over every trace shape, no sentence contradicts what the incident's checks
// say: under a failed router check none has the route complete past your
// network, the router answering the checks, or the fault beyond it; with the
// router reachable none blames the home network or the router's check; with
// every check passed none puts the fault at the ISP or calls it an outage.
TEST(PathTrace, NoSentenceContradictsTheChecks) {
  // The shapes cover silence from the first, second, third and sixth hop, refusals at TTL 1, 2 and
  // 6, reached targets, and traces whose last hop answered without ending the route. A new branch
  // in breakVerdict that depends on another shape needs that shape added here.
  std::vector<std::vector<PathHopInfo>> shapes = {
      {hop(1, false)},
      {hop(1, false), hop(2, false), hop(3, false)},
      {hop(1, true, 1)},
      {hop(1, true, 1), hop(2, false)},
      {hop(1, true, 1), hop(2, true, 3), hop(3, false)},
      {hop(1, true, 1), hop(2, true, 3), hop(3, true), hop(4, true), hop(5, true), hop(6, false)},
      {refused(1)},
      {hop(1, true, 1), refused(2)},
      {hop(1, false), refused(2)},
      {hop(1, true, 1), hop(2, true), hop(3, true), hop(4, true), hop(5, true), refused(6)},
      {hop(1, true, 1), hop(2, true, 9, true)},
      {hop(1, false), hop(2, false), hop(3, true, 9, true)},
      {hop(1, false), hop(2, true, 5)},
  };
  struct Side {
    const char* name;
    RouteContext incident;
    // Holds sentences that would contradict this incident, not the ones that are expected. A new
    // sentence has to be added to each list it does not fit, or this test will not notice it.
    std::vector<const char*> never;
  };
  // With the router check failed, four of the fourteen sentences are left: complete again, the
  // silent router, and the two that say the router answered the trace despite its check. With
  // every check passed and nobody blamed, three are left: complete, nothing heard past the router,
  // and did not get through.
  const Side sides[] = {
      {"router check failed",
       kRouterDown,
       {kComplete, kCompleteLocal, kUnclear, kIsp, kInside, kBeyond, kNoRoute, kServerSilent,
        kServerNoRoute, kNotThrough}},
      {"internet check failed",
       kInternetDown,
       {kHome, kComplete, kCompleteLocal, kRouterNoRouteDespiteCheck, kRouterDespiteCheck,
        kServerSilent, kServerNoRoute, kNotThrough}},
      {"every check passed",
       kBothUp,
       {kHome, kCompleteAgain, kCompleteLocal, kIsp, kInside, kBeyond, kNoRoute, kRouterNoRouteDespiteCheck,
        kRouterDespiteCheck, kServerSilent, kServerNoRoute}},
      {"home network blamed",
       kHomeLoss,
       {kHome, kComplete, kCompleteAgain, kIsp, kInside, kBeyond, kNoRoute, kServerSilent,
        kServerNoRoute}},
      {"remote service",
       kRemote,
       {kHome, kCompleteAgain, kCompleteLocal, kIsp, kInside, kBeyond, kNoRoute, kRouterNoRouteDespiteCheck,
        kRouterDespiteCheck, kNotThrough}},
  };
  for (const auto& side : sides) {
    for (size_t k = 0; k < shapes.size(); ++k) {
      const auto verdict = breakVerdict(shapes[k], side.incident);
      // Saying nothing contradicts nothing. A single answered hop 1 under a failed internet check,
      // for example, gives no sentence.
      if (!verdict) continue;
      for (const char* never : side.never) {
        // This compares the text and not the pointers, as one side is a string_view. The shape is
        // reported by its index in the list, counted from 0.
        EXPECT_NE(*verdict, never) << side.name << ", shape " << k;
      }
    }
  }
}

TEST(PathTrace, TheIncidentSaysWhatItsChecksAndVerdictSay) {
  Incident i;
  // Without evidence both checks stay absent, which is not the same as failed, and a default
  // incident blames neither side.
  EXPECT_EQ(routeContext(i), RouteContext{});
  // The checks are found by their label, and the third item has no place in the context, so it
  // leaves no trace in the result.
  i.evidence = {{"Router reachable", false}, {"Internet reachable", true}, {"DNS resolving", true}};
  EXPECT_EQ(routeContext(i), (RouteContext{false, true, false}));
  i.verdict.culprit = Verdict::CulpritTag::remoteService;
  EXPECT_TRUE(routeContext(i).remoteService);
  i.verdict.culprit = Verdict::CulpritTag::inconclusive;
  // The culprit names no one now, so the class alone has to carry the blame on the remote service.
  i.classification = IncidentClass::remoteService;
  EXPECT_TRUE(routeContext(i).remoteService);
  EXPECT_FALSE(routeContext(i).localNetwork);
  // The home network: by the verdict, or by the class of a row whose
  // verdict does not say.
  i.verdict.culprit = Verdict::CulpritTag::local;
  // The class is still remoteService at this point, so the local culprit is enough without help
  // from the class.
  EXPECT_TRUE(routeContext(i).localNetwork);
  i.verdict.culprit = Verdict::CulpritTag::legacyOutside;
  i.classification = IncidentClass::gateway;
  EXPECT_TRUE(routeContext(i).localNetwork);
  // Here the verdict does name a party, so a localNetwork class must not bring the home network
  // back in.
  i.verdict.culprit = Verdict::CulpritTag::ispOrUpstream;
  i.classification = IncidentClass::localNetwork;
  EXPECT_FALSE(routeContext(i).localNetwork);
}

TEST(PathTrace, EqualTtlsKeepTheirListOrder) {
  auto a = hop(2, true);
  a.addr = "a";
  auto b = hop(2, true);
  b.addr = "b";
  // Every hop answered, so nothing is cut and only the sort acts: 3, a, 1, b becomes 1, a, b, 3.
  // An unstable sort would be free to swap a and b.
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
  // Times are cut and not rounded: 23.9 reads "23 ms". The symbol, its colour and the time are
  // decided separately: TTL 4 answered without a time, so a green checkmark stands beside "no
  // answer", and the silent target at TTL 9 has a red checkmark. A time that is not a number still
  // counts as a time, so it shows dashes in the normal label colour. The target at TTL 2 keeps its
  // ISP label.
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
