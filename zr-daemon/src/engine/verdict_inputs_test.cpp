// What the verdict judges by, where one tick's rules gave plainly wrong
// answers: reachability from a span, the router measured beside the path,
// and a shown verdict that settles.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/classify.h"
#include "engine/reach_span.h"
#include "engine/router_window.h"
#include "engine/scenario.h"
#include "engine/shown_verdict.h"

using namespace zr::engine;
using namespace zr::engine::testing;
namespace v1 = korvanelle::v1;
using zr::model::CulpritCode;
using zr::model::Severity;
using State = RouterEcho::State;

namespace {

// One tick for ReachSpan: 'u' the controls answer; without them, the
// router: 'r' replies, 'x' lost, 'p' reported, 'n' no gateway known.
ProbeTick span_tick(char c) {
  ProbeTick t;
  t.reach.controls_total = 2;
  // Answering controls prove the way out, so the router counts as reachable too and its echo state
  // is left at the default.
  if (c == 'u') {
    t.reach.controls_up = 2;
    t.reach.internet_reachable = true;
    t.reach.router_reachable = true;
    return t;
  }
  t.router.state = c == 'r'   ? State::Reply
                   : c == 'x' ? State::Lost
                   : c == 'p' ? State::Reported
                              : State::NoneKnown;
  // A report proves the router is up even though it gave no echo; a lost echo and an unknown
  // gateway both leave it unreachable for this tick.
  t.reach.router_reachable = c == 'r' || c == 'p';
  return t;
}

}  // namespace

// The rows pin down two conditions that must both hold before silence counts as an outage. Ticks
// 200 ms apart need six, spanning 1000 ms from first to last; five span 800 ms and are not enough.
// Ticks 500 ms apart span 1000 ms with three but still count as reachable, and the fourth tips it.
// The router and the internet are timed apart: in "urrrxxxx" the internet has been silent for 1200
// ms, the router for only 600.
TEST(ReachSpan, UnreachableOnlyAfterASustainedSilence) {
  const struct {
    const char* name;
    std::string ticks;
    uint64_t every_ms;
    bool internet, router;
  } cases[] = {
      {"a lone miss of every echo is loss", "uuuxuu", 200, true, true},
      {"... and so is the tick of the miss itself", "uuux", 200, true, true},
      {"five ticks in 800 ms: not yet a second", "uxxxxx", 200, true, true},
      {"six ticks over a second: router and internet gone", "uxxxxxx", 200, false, false},
      {"a second of ticks 500 ms apart is too few ticks", "uxxx", 500, true, true},
      {"four ticks 500 ms apart: gone", "uxxxx", 500, false, false},
      {"the router answers: the internet alone is gone", "uxxxrxx", 200, false, true},
      {"a router that ignores echo but reports: the internet alone", "uppppppp", 200, false, true},
      {"no gateway known for a second: both gone", "unnnnnn", 200, false, false},
      {"the router went quiet later than the internet", "urrrxxxx", 200, false, true},
      {"one control reply ends the silence", "xxxxxxux", 200, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReachSpan span;
    Reachability r;
    uint64_t now = 1'000'000;
    // The clock moves before each tick is judged, and only the last judgement survives the loop to
    // be checked.
    for (char ch : c.ticks) r = span.judge(span_tick(ch), now += c.every_ms);
    EXPECT_EQ(r.internet_reachable, c.internet);
    EXPECT_EQ(r.router_reachable, c.router);
  }
}

// The expected losses come from counting letters. In "rrrrxrrrrx" the router lost 2 of 10, so 20
// %, while the latency string beside it lost 3 of the same 10, so 30 %: the second figure covers
// the whole path, losses at the router included. With four '-' ticks at the end, the latency
// losses there are left out and 2 of the first 10 give 20 %, not 6 of 14.
TEST(RouterWindow, LossAndDelayAtTheRouterBesideTheLossOnTheSameTicks) {
  // Ticks: router 'r' reply (rtt 2 ms), 'x' lost, '-' not echoed, 'p'
  // reported; the latency echo of each tick after the slash: 'r' or 'x'.
  const struct {
    const char* name;
    std::string router, latency;
    bool known;
    uint32_t echoes;
    float loss, beyond;
  } cases[] = {
      {"fewer than ten echoes measure nothing", "rrrrrrrrr", "xxxxxxxxx", false, 0, 0, 0},
      {"a router that answers none ignores echo", "xxxxxxxxxxxx", "rrrrrrrrrrrr", false, 0, 0, 0},
      {"loss at the router", "rrrrxrrrrx", "rrrrxrrrxx", true, 10, 20.0f, 30.0f},
      // Only the ticks that echoed the router count beyond it.
      {"loss beyond a clean router, on the same ticks", "rrrrrrrrrr----", "xrxrrrrrrrxxxx", true,
       10, 0.0f, 20.0f},
      {"reports are no echoes", "rrrrrrrrrrpppp", "rrrrrrrrrrxxxx", true, 10, 0.0f, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RouterWindow w;
    for (size_t i = 0; i < c.router.size(); ++i) {
      RouterEcho e;
      const char ch = c.router[i];
      e.state = ch == 'r'   ? State::Reply
                : ch == 'x' ? State::Lost
                : ch == 'p' ? State::Reported
                            : State::NotEchoed;
      e.rtt_us = 2000;
      w.push(e,
             c.latency[i] == 'r' ? zr::model::EchoStatus::Reply : zr::model::EchoStatus::NoReply);
    }
    const auto f = w.figures();
    ASSERT_EQ(f.has_value(), c.known);
    if (!f) continue;
    EXPECT_EQ(f->echoes, c.echoes);
    EXPECT_FLOAT_EQ(f->loss_pct, c.loss);
    EXPECT_FLOAT_EQ(f->beyond_loss_pct, c.beyond);
    EXPECT_FLOAT_EQ(f->latency_ms, 2.0f);
  }
}

// Each row sets router figures beside the loss and delay of the whole path and expects a culprit,
// a severity and the exact sentence. The percentages go with the counts at the end: 5 of 40 is
// 12.5 and 6 of 40 is 15. A clean router points to the ISP with 40 echoes and 10 losses beyond it,
// but not with 12 echoes and 3 losses, nor do 7 losses against 1 at the router.
TEST(Classify, LossAtTheRouterIsLocalLossBeyondACleanRouterIsTheIsp) {
  v1::NetworkContext wifi;
  wifi.set_kind(v1::INTERFACE_KIND_WIFI);
  // -75 dBm is weak enough to be named in the sentence, but only where the router itself loses
  // packets; the row with a clean router gets this same network and still blames the ISP.
  wifi.set_rssi_dbm(-75);
  const struct {
    const char* name;
    // No value stands for a router that never answers echo, the case in which RouterWindow gives
    // no figures.
    std::optional<RouterFigures> router;
    float latency_ms, loss_pct;
    const v1::NetworkContext* network;
    CulpritCode culprit;
    Severity severity;
    std::string verdict;
  } cases[] = {
      {"router losing over the limit", RouterFigures{40, 12.5f, 15.0f, 2.0f, 5, 6}, 20.0f, 14.0f,
       nullptr, CulpritCode::Local, Severity::Incident,
       "Likely local network or router issue \u2014 the default gateway responds but loses 12% of "
       "packets."},
      {"... on a weak Wi-Fi", RouterFigures{40, 12.5f, 15.0f, 2.0f, 5, 6}, 20.0f, 14.0f, &wifi,
       CulpritCode::Local, Severity::Incident,
       "Likely your Wi-Fi signal \u2014 -75 dBm is weak. Moving closer to the router may fix it."},
      {"a clean router, loss beyond it on the same ticks",
       RouterFigures{40, 0.0f, 25.0f, 2.0f, 0, 10}, 20.0f, 22.0f, &wifi, CulpritCode::IspOrUpstream,
       Severity::Incident,
       "Likely ISP or upstream issue \u2014 your router responds without loss, but the connection "
       "beyond it is "
       "losing 22% of packets."},
      {"a clean router with too few echoes to say so", RouterFigures{12, 0.0f, 25.0f, 2.0f, 0, 3},
       20.0f, 22.0f, nullptr, CulpritCode::Inconclusive, Severity::Incident,
       "Connection is losing 22% of packets, but router, DNS, and the reference host still "
       "respond. The source is "
       "inconclusive."},
      {"one loss at the router beside too few beyond it",
       RouterFigures{50, 2.0f, 14.0f, 2.0f, 1, 7}, 20.0f, 22.0f, nullptr, CulpritCode::Inconclusive,
       Severity::Incident,
       "Connection is losing 22% of packets, but router, DNS, and the reference host still "
       "respond. The source is "
       "inconclusive."},
      {"a clean router on ticks that lost nothing beyond it", RouterFigures{40, 0.0f, 0.0f, 2.0f},
       20.0f, 22.0f, nullptr, CulpritCode::Inconclusive, Severity::Incident,
       "Connection is losing 22% of packets, but router, DNS, and the reference host still "
       "respond. The source is "
       "inconclusive."},
      {"a router that ignores echo tells nothing", std::nullopt, 20.0f, 22.0f, nullptr,
       CulpritCode::Inconclusive, Severity::Incident,
       "Connection is losing 22% of packets, but router, DNS, and the reference host still "
       "respond. The source is "
       "inconclusive."},
      {"delay already at the router", RouterFigures{40, 0.0f, 0.0f, 180.0f}, 200.0f, 0.0f, nullptr,
       CulpritCode::Local, Severity::Degraded,
       "Delay is elevated already at your router, so the queue is likely in your home network."},
      {"delay beyond a quick router", RouterFigures{40, 0.0f, 0.0f, 2.0f}, 200.0f, 0.0f, nullptr,
       CulpritCode::Inconclusive, Severity::Degraded,
       "Delay is elevated to the reference host, but the source is inconclusive without "
       "independent controls."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClassifyInput in;
    // Everything is up with 2 of 2 controls, so no row can be explained by an outage; only the
    // router figures, loss, delay and network differ.
    in.reach = {true, true, true, 2, 2};
    in.router = c.router;
    in.latency_ms = c.latency_ms;
    in.loss_pct = c.loss_pct;
    in.network = c.network;
    const auto out = classify(in);
    EXPECT_EQ(out.assessment.verdict, c.verdict);
    EXPECT_EQ(out.assessment.culprit, c.culprit);
    EXPECT_EQ(out.assessment.severity, c.severity);
    // The checks agree with the sentence: the router and the internet
    // answer; only the loss check fails, and only with loss over the limit.
    ASSERT_EQ(out.assessment.evidence.size(), 5u);
    EXPECT_TRUE(out.assessment.evidence[0].passed);
    EXPECT_TRUE(out.assessment.evidence[1].passed);
    // 2.0 is the default loss limit in Thresholds: the rows at 0 pass this check, those at 14 and
    // 22 fail it.
    EXPECT_EQ(out.assessment.evidence[4].passed, c.loss_pct <= 2.0f);
  }
}

namespace {

// With no text given, the verdict is the culprit's number, so assessments that share a culprit
// share their text too and differ only in severity and confidence.
zr::model::Assessment judged(CulpritCode culprit, Severity severity, float confidence,
                             std::string text = "") {
  zr::model::Assessment a;
  a.culprit = culprit;
  a.severity = severity;
  a.confidence = confidence;
  a.verdict = text.empty() ? std::to_string(static_cast<int>(culprit)) : text;
  return a;
}

}  // namespace

// A change waits until the new assessment has been seen without a break for 3000 ms, unless it is
// graver or names a culprit with more confidence. In the second row the milder one starts at 200,
// is refused at 3000 after 2800 ms and shown at 3200. In the third, the ISP verdict at 600 is
// broken off at 800, so its time starts again at 1000: 3999 is one millisecond short and 4000 is
// enough.
TEST(ShownVerdict, ChangesOnlyWhenTheNewOneHeldOrIsMoreSevere) {
  const auto healthy = judged(CulpritCode::Inconclusive, Severity::Healthy, 0.7f);
  const auto isp = judged(CulpritCode::IspOrUpstream, Severity::Incident, 0.75f);
  const auto local = judged(CulpritCode::Local, Severity::Incident, 0.8f);
  const auto unsure = judged(CulpritCode::Inconclusive, Severity::Incident, 0.4f);
  const auto slow = judged(CulpritCode::Inconclusive, Severity::Degraded, 0.4f);
  zr::incident::Incident open;
  open.culprit = CulpritCode::IspOrUpstream;
  open.verdict = "the incident's";
  open.confidence = 0.75f;

  struct Step {
    const zr::model::Assessment* tick;
    uint64_t at_ms;
    bool open, closed;
    CulpritCode shown;
    Severity severity;
  };
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"a graver state is shown at once",
       {{&healthy, 0, false, false, CulpritCode::Inconclusive, Severity::Healthy},
        {&isp, 200, false, false, CulpritCode::IspOrUpstream, Severity::Incident}}},
      {"a lesser one only once it held",
       {{&isp, 0, false, false, CulpritCode::IspOrUpstream, Severity::Incident},
        {&slow, 200, false, false, CulpritCode::IspOrUpstream, Severity::Incident},
        {&slow, 3000, false, false, CulpritCode::IspOrUpstream, Severity::Incident},
        {&slow, 3200, false, false, CulpritCode::Inconclusive, Severity::Degraded}}},
      {"a more confident culprit takes over at once, a less confident one must hold",
       {{&unsure, 0, false, false, CulpritCode::Inconclusive, Severity::Incident},
        {&isp, 200, false, false, CulpritCode::IspOrUpstream, Severity::Incident},
        {&local, 400, false, false, CulpritCode::Local, Severity::Incident},
        {&isp, 600, false, false, CulpritCode::Local, Severity::Incident},
        {&unsure, 800, false, false, CulpritCode::Local, Severity::Incident},
        {&isp, 1000, false, false, CulpritCode::Local, Severity::Incident},
        {&isp, 3999, false, false, CulpritCode::Local, Severity::Incident},
        {&isp, 4000, false, false, CulpritCode::IspOrUpstream, Severity::Incident}}},
      {"alternating culprits never hold: the first stays",
       {{&isp, 0, false, false, CulpritCode::IspOrUpstream, Severity::Incident},
        {&unsure, 200, false, false, CulpritCode::IspOrUpstream, Severity::Incident},
        {&isp, 400, false, false, CulpritCode::IspOrUpstream, Severity::Incident},
        {&unsure, 600, false, false, CulpritCode::IspOrUpstream, Severity::Incident},
        {&unsure, 3500, false, false, CulpritCode::IspOrUpstream, Severity::Incident}}},
      {"nothing healthy while an incident is open; the close shows it at once",
       {{&isp, 0, true, false, CulpritCode::IspOrUpstream, Severity::Incident},
        {&healthy, 200, true, false, CulpritCode::IspOrUpstream, Severity::Incident},
        {&healthy, 5000, true, false, CulpritCode::IspOrUpstream, Severity::Incident},
        {&healthy, 5200, false, true, CulpritCode::Inconclusive, Severity::Healthy}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // State carries over between steps, so each row starts with a new object, and its first step
    // is shown at once.
    ShownVerdict shown;
    for (const Step& s : c.steps) {
      SCOPED_TRACE(s.at_ms);
      const auto& a = shown.settle(*s.tick, s.at_ms, s.open ? &open : nullptr, s.closed);
      EXPECT_EQ(a.culprit, s.shown);
      EXPECT_EQ(a.severity, s.severity);
    }
  }
}

namespace {

// The stored fields come from the last incident row written; they keep these defaults when no
// incident was recorded, and then the caller's culprit check fails.
struct LossRun {
  int culprit_changes = 0;     // of the shown culprit, while the loss lasted
  int healthy_while_open = 0;  // statuses
  v1::Culprit stored = v1::CULPRIT_UNSPECIFIED;
  std::string verdict;
  float peak_loss = 0.0f;
};

// Two minutes of ticks 100 ms apart with per-packet loss `at_router` on the
// way to the router and `beyond` past it, each way, seeded; the router is echoed on
// every tick as the service does while echoes are lost. Then the loss ends
// and the incident closes.
LossRun lossy_minutes(double at_router, double beyond, const std::string& network = "") {
  ScenarioRig rig;
  if (!network.empty()) rig.run(network);
  // Twenty clean ticks, two seconds, come first, so the loss starts from a healthy line.
  rig.run("every 100\nrepeat 20 tick router=2");
  // A fixed seed repeats the same run with a given standard library; how uniform_real_distribution
  // turns the generator's output into numbers may differ in another.
  std::mt19937 rng(20261215);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  // u(rng) lies in [0, 1), so p = 0 lets everything through and p = 0.05 stops about one packet in
  // twenty.
  auto passes = [&](double p) { return u(rng) >= p; };
  LossRun out;
  std::optional<v1::Culprit> last;
  for (int i = 0; i < 1200; ++i) {
    // Each echo crosses every lossy stretch twice.
    auto both_ways = [&](double p) { return passes(p) && passes(p); };
    // Drawn apart from the echo below, so on one tick the router may answer while the echo is lost
    // on the home side, or the other way round.
    const bool router = both_ways(at_router);
    // Crosses both stretches. With 0.15 beyond the router, 0.85 x 0.85 leaves 72 %, so about 28 %
    // is lost.
    auto through = [&] { return both_ways(at_router) && both_ways(beyond); };
    const bool echo = through();
    // The latency echo's result counts as one control and a second independent draw as the other,
    // so up runs from 0 to 2.
    const int up = int{echo} + int{through()};
    rig.run(std::string("tick echo=") + (echo ? "20" : "timeout") +
            " controls=" + std::to_string(up) + " router=" + (router ? "2" : "lost"));
    const auto s = *rig.engine->status_watch()->latest();
    if (s.incident_active() && s.state() == v1::CONNECTION_STATE_HEALTHY) ++out.healthy_while_open;
    if (i >= 100) {  // once the loss has shown
      if (last && *last != s.verdict().culprit()) ++out.culprit_changes;
      last = s.verdict().culprit();
    }
    if (i % 100 == 99) rig.take_events();
  }
  // Fifteen seconds of clean ticks let the loss leave the figures and the incident close, which is
  // checked before returning.
  rig.run("repeat 150 tick router=2");
  rig.take_events();
  const auto writes = rig.store_writes();
  if (!rig.store->incidents.empty()) {
    // Each write of the incident is a row of its own here; one shared id shows that the loss
    // opened a single incident and did not split into several.
    for (const auto& w : rig.store->incidents) EXPECT_EQ(w.id, rig.store->incidents.front().id);
    const auto& inc = rig.store->incidents.back();
    out.stored = static_cast<v1::Culprit>(zr::model::culprit_number(inc.culprit));
    out.verdict = inc.verdict;
    out.peak_loss = inc.peak.loss_pct;
  }
  EXPECT_FALSE(rig.engine->status_watch()->latest()->incident_active());
  return out;
}

}  // namespace

TEST(Scenario, LossIsPlacedWhereTheRouterEchoSaysAndTheShownCulpritHolds) {
  const struct {
    const char* name;
    double at_router, beyond;
    const char* network;
    v1::Culprit stored;
    const char* verdict_start;
  } cases[] = {
      // 5 % per packet each way on the home side: a tenth of the router's
      // echoes and of the controls' lost.
      {"loss on the home side", 0.05, 0.0, "", v1::CULPRIT_LOCAL,
       "Likely local network or router issue"},
      {"loss on the home side of a weak Wi-Fi", 0.05, 0.0, "network wifi -75", v1::CULPRIT_LOCAL,
       "Likely your Wi-Fi signal"},
      {"loss beyond the router", 0.0, 0.15, "", v1::CULPRIT_ISP_OR_UPSTREAM,
       "Likely ISP or upstream issue \u2014 your router responds without loss"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const LossRun r = lossy_minutes(c.at_router, c.beyond, c.network);
    EXPECT_EQ(r.stored, c.stored);
    // rfind from position 0 can match only at the very start, so 0 means that the verdict begins
    // with the text.
    EXPECT_EQ(r.verdict.rfind(c.verdict_start, 0), 0u) << r.verdict;
    EXPECT_EQ(r.healthy_while_open, 0);
    // Settled: a handful of changes at most in almost two minutes.
    EXPECT_LE(r.culprit_changes, 2);
    // The window never emptied: its loss stays that of the path.
    EXPECT_LT(r.peak_loss, 60.0f);
  }
}

// A router that ignores echo, its upstream cut: its reports show it up, so
// the outage is the ISP's side; a router that is silent in every way is the
// home network.
TEST(Scenario, ARouterThatOnlyReportsIsReachable) {
  const struct {
    const char* router;
    v1::Culprit culprit;
  } cases[] = {{"reported", v1::CULPRIT_ISP_OR_UPSTREAM}, {"lost", v1::CULPRIT_LOCAL}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.router);
    ScenarioRig rig;
    // Ten ticks with a working line but no router echo come first, so in both rows that missing
    // echo is nothing new when the outage begins. Then 15 ticks without echo or controls follow,
    // and only the router's state differs.
    rig.run("repeat 10 tick router=lost\nrepeat 15 tick echo=timeout controls=0 router=" +
            std::string(c.router));
    const auto s = *rig.engine->status_watch()->latest();
    EXPECT_EQ(s.verdict().culprit(), c.culprit);
    rig.store_writes();
    ASSERT_FALSE(rig.store->incidents.empty());
    EXPECT_EQ(static_cast<int>(zr::model::culprit_number(rig.store->incidents.back().culprit)),
              static_cast<int>(c.culprit));
  }
}
