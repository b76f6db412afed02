/*
 * Pins the classifier's judgements by building inputs by hand, calling classify() and comparing
 * the texts, culprits, confidences, severities and evidence it returns. The helpers supply a
 * connection that passes its checks, and a case then changes just the figures under test. Because
 * the calls use the overload that returns a fresh Classified, no result leaks from one case into
 * the next. The verdict texts are compared whole, so a change of wording in the classifier has to
 * be made here as well.
 */
#include "engine/classify.h"

#include <gtest/gtest.h>

using namespace zr::engine;
using zr::model::CulpritCode;
using zr::model::IncidentKind;

namespace {

// Positional order is router, internet, DNS, then controls up and controls total. Members left out
// keep their defaults, under which DNS counts as already looked up.
Reachability healthy() { return {true, true, true, 2, 2}; }

// The default figures lie below the default limits, which the rule table shows to be 150 ms
// latency, 30 ms jitter and 2% loss. Controls, router, network and server stay unset, so a test of
// a rule that needs one of them must fill it in.
ClassifyInput input(Reachability r, float latency = 20.0f, float jitter = 2.0f, float loss = 0.0f) {
  ClassifyInput in;
  in.reach = r;
  in.latency_ms = latency;
  in.jitter_ms = jitter;
  in.loss_pct = loss;
  return in;
}

// Without a value the signal field stays unset, which is a different input from a reading of 0
// dBm.
korvanelle::v1::NetworkContext wifi(std::optional<int> rssi) {
  korvanelle::v1::NetworkContext n;
  n.set_kind(korvanelle::v1::INTERFACE_KIND_WIFI);
  n.set_name("Home");
  if (rssi) n.set_rssi_dbm(*rssi);
  return n;
}

}  // namespace

// Limits are exceeded only strictly above them: exactly 150 ms, 30 ms and 2% still give the
// healthy verdict. Halves in the printed loss round to even, so 2.5 reads as 2% and 3.5 as 4%.
// When the internet is down, two silent controls give confidence 0.85, while one or none gives
// 0.6, and a total of 0 is worded as 1.
TEST(Classify, RuleTable) {
  // Severity is held as a number: 0 healthy, 1 degraded, 2 incident. Loss over its limit is
  // expected as 2, elevated delay or jitter alone as 1.
  const struct {
    const char* name;
    ClassifyInput in;
    const char* verdict;
    CulpritCode culprit;
    float confidence;
    int severity;
    IncidentKind cls;
  } cases[] = {
      {"router down", input({false, false, true, 0, 2}),
       "Likely local network or router issue \u2014 the default gateway stopped responding.",
       CulpritCode::Local, 0.85f, 2, IncidentKind::LocalNetwork},
      {"internet down, two controls", input({true, false, true, 0, 2}),
       "Likely ISP or upstream issue \u2014 your router responds, but all 2 independent internet "
       "controls are "
       "unreachable.",
       CulpritCode::IspOrUpstream, 0.85f, 2, IncidentKind::IspOrUpstream},
      {"internet down, one control", input({true, false, true, 0, 1}),
       "Likely ISP or upstream issue \u2014 your router responds, but all 1 independent internet "
       "controls are "
       "unreachable.",
       CulpritCode::IspOrUpstream, 0.6f, 2, IncidentKind::IspOrUpstream},
      {"internet down, no control", input({true, false, true, 0, 0}),
       "Likely ISP or upstream issue \u2014 your router responds, but all 1 independent internet "
       "controls are "
       "unreachable.",
       CulpritCode::IspOrUpstream, 0.6f, 2, IncidentKind::IspOrUpstream},
      {"dns", input({true, true, false, 2, 2}),
       "DNS lookups are failing while network reachability is working. Likely a resolver issue.",
       CulpritCode::DnsResolver, 0.75f, 2, IncidentKind::Dns},
      {"loss 2.4", input(healthy(), 20, 2, 2.4f),
       "Connection is losing 2% of packets, but router, DNS, and the reference host still respond. "
       "The source is "
       "inconclusive.",
       CulpritCode::Inconclusive, 0.4f, 2, IncidentKind::Indeterminate},
      {"loss 2.5 rounds to even", input(healthy(), 20, 2, 2.5f),
       "Connection is losing 2% of packets, but router, DNS, and the reference host still respond. "
       "The source is "
       "inconclusive.",
       CulpritCode::Inconclusive, 0.4f, 2, IncidentKind::Indeterminate},
      {"loss 3.5 rounds to even", input(healthy(), 20, 2, 3.5f),
       "Connection is losing 4% of packets, but router, DNS, and the reference host still respond. "
       "The source is "
       "inconclusive.",
       CulpritCode::Inconclusive, 0.4f, 2, IncidentKind::Indeterminate},
      // The reference host answers none of its echoes: no sentence may say
      // it still responds.
      {"no reply at all", input({true, true, true, 1, 2}, 0, 0, 100.0f),
       "The reference host is not responding, but router, DNS, and at least one internet control "
       "still respond. "
       "The source is inconclusive.",
       CulpritCode::Inconclusive, 0.4f, 2, IncidentKind::Indeterminate},
      {"latency over", input(healthy(), 150.5f, 2, 0),
       "Delay is elevated to the reference host, but the source is inconclusive without "
       "independent controls.",
       CulpritCode::Inconclusive, 0.4f, 1, IncidentKind::Indeterminate},
      {"jitter over", input(healthy(), 20, 30.5f, 0),
       "Delay is elevated to the reference host, but the source is inconclusive without "
       "independent controls.",
       CulpritCode::Inconclusive, 0.4f, 1, IncidentKind::Indeterminate},
      {"everything at its threshold passes", input(healthy(), 150, 30, 2.0f),
       "Monitoring controls are healthy.", CulpritCode::Inconclusive, 0.7f, 0, IncidentKind::None},
  };
  for (const auto& c : cases) {
    // Names the row in a failure message, since the rows share the same assertions.
    SCOPED_TRACE(c.name);
    const auto a = classify(c.in).assessment;
    EXPECT_EQ(a.verdict, c.verdict);
    EXPECT_EQ(a.culprit, c.culprit);
    EXPECT_EQ(a.confidence, c.confidence);
    EXPECT_EQ(static_cast<int>(a.severity), c.severity);
    EXPECT_EQ(a.incident_class, c.cls);
    // The list has five entries whichever rule decides here, the healthy verdict included; other
    // tests index into it by position.
    EXPECT_EQ(a.evidence.size(), 5u);
  }
}

// With a latency target apart from the controls, the controls' own figures
// tell a slow or silent reference host from a bad connection.
TEST(Classify, ControlsThatKeepAnsweringPutTheFaultAtTheReferenceHost) {
  // Shared by the rows where the controls cannot clear the connection: they are slow themselves,
  // have no reply to time, or have no figures.
  const char* kDelayInconclusive =
      "Delay is elevated to the reference host, but the source is inconclusive without independent "
      "controls.";
  // The controls are held to the same limits as the target. With the target at 12% loss, controls
  // at 1% put the fault at the host, while controls at 10% blame the connection as a whole.
  // Likewise 240 ms at the controls is over 150 ms and leaves the delay inconclusive.
  const struct {
    const char* name;
    float latency, loss;
    std::optional<ControlFigures> controls;
    const char* verdict;
    int severity;
  } cases[] = {
      {"target slow, controls quick", 250, 0, ControlFigures{0, 0.05f},
       "Delay is elevated to the reference host while the independent internet controls respond "
       "within limits. "
       "Likely an issue at that host or on the way to it.",
       1},
      {"target silent, controls answer", 0, 100, ControlFigures{0, 0.05f},
       "The reference host is not responding, but router, DNS, and the independent internet "
       "controls still "
       "respond. Likely an issue at that host or on the way to it.",
       2},
      {"target losing, controls clean", 20, 12, ControlFigures{1.0f, 20.0f},
       "The reference host is losing 12% of packets, but router, DNS, and the independent internet "
       "controls still "
       "respond. Likely an issue at that host or on the way to it.",
       2},
      {"controls lossy too", 20, 12, ControlFigures{10.0f, 20.0f},
       "Connection is losing 12% of packets, but router, DNS, and the reference host still "
       "respond. The source is "
       "inconclusive.",
       2},
      {"controls slow too", 250, 0, ControlFigures{0, 240.0f}, kDelayInconclusive, 1},
      {"controls without a reply", 250, 0, ControlFigures{0, std::nullopt}, kDelayInconclusive, 1},
      {"target is a control (no figures)", 250, 0, std::nullopt, kDelayInconclusive, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Reachability stays healthy and jitter stays at 2 ms, so only latency, loss and the controls'
    // figures can change the outcome.
    auto in = input(healthy(), c.latency, 2, c.loss);
    in.controls = c.controls;
    const auto a = classify(in).assessment;
    EXPECT_EQ(a.verdict, c.verdict);
    EXPECT_EQ(static_cast<int>(a.severity), c.severity);
    // The culprit stays Inconclusive even where the text points at the reference host; only the
    // wording tells these cases apart.
    EXPECT_EQ(a.culprit, CulpritCode::Inconclusive);
  }
}

TEST(Classify, ASlowResolverSaysSoInTheEvidence) {
  // Slowness changes only the label. Whether the entry passes still follows dns_ok, so a slow
  // answer passes and a slow failure does not.
  for (bool ok : {true, false}) {
    Reachability r = healthy();
    r.dns_ok = ok;
    r.dns_slow = true;
    const auto a = classify(input(r)).assessment;
    EXPECT_EQ(a.evidence[3].label, "DNS resolving (slow: over 1 s)");
    EXPECT_EQ(a.evidence[3].passed, ok);
  }
}

// Agreement between controls means that they all give the same answer, not that they are up: 0 of
// 2 passes as 2 of 2 does, and only the split 1 of 2 fails. Loss passes at 2.0 and fails at 2.1.
TEST(Classify, EvidenceChecks) {
  const struct {
    Reachability r;
    float loss;
    std::vector<bool> passed;
  } cases[] = {
      {{true, true, true, 1, 2}, 2.0f, {true, true, false, true, true}},
      {{true, true, true, 2, 2}, 2.1f, {true, true, true, true, false}},
      {{false, false, false, 0, 2}, 0.0f, {false, false, true, false, true}},
  };
  const char* labels[] = {"Router reachable", "Internet reachable", "Independent controls agreeing",
                          "DNS resolving", "Packet loss within limits"};
  for (const auto& c : cases) {
    const auto a = classify(input(c.r, 20, 2, c.loss)).assessment;
    // Stops the test here on a wrong size, because the loop below indexes all five entries.
    ASSERT_EQ(a.evidence.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
      EXPECT_EQ(a.evidence[i].label, labels[i]);
      EXPECT_EQ(a.evidence[i].passed, c.passed[i]) << i;
    }
  }
}

// Before the first DNS lookup has answered, the evidence lists no DNS
// finding: "DNS resolving ✓" would claim what nobody has checked.
TEST(Classify, NoDnsEvidenceBeforeTheFirstLookup) {
  Reachability r{true, false, true, 0, 2};
  // dns_ok is still true here, so only this flag can keep the DNS entry out.
  r.dns_checked = false;
  const auto a = classify(input(r, 0, 0, 100)).assessment;
  std::vector<std::string> labels;
  for (const auto& e : a.evidence) labels.push_back(e.label);
  // Comparing the whole list also fixes the order: the DNS entry is dropped rather than marked as
  // failed, and packet loss moves up into its place.
  EXPECT_EQ(labels, (std::vector<std::string>{"Router reachable", "Internet reachable",
                                              "Independent controls agreeing",
                                              "Packet loss within limits"}));
  EXPECT_EQ(a.culprit, CulpritCode::IspOrUpstream);
}

// The cases place the limit for a weak signal between -75 dBm, which is weak, and -69 dBm, which
// is not. A missing reading falls back to the plain router verdict.
TEST(Classify, WifiRuleOnlyForWeakSignalWithRouterDown) {
  const auto rule1 = "Likely local network or router issue \u2014 the default gateway stopped responding.";
  const struct {
    std::optional<korvanelle::v1::NetworkContext> net;
    Reachability r;
    std::string verdict;
  } cases[] = {
      {wifi(-75), {false, false, true, 0, 2},
       "Likely your Wi-Fi signal \u2014 -75 dBm is weak. Moving closer to the router may fix it."},
      {wifi(-69), {false, false, true, 0, 2}, rule1},
      {wifi(std::nullopt), {false, false, true, 0, 2}, rule1},
      {[] {
         // The weak reading stays set while the kind changes to Ethernet, so the interface kind
         // alone must rule out the Wi-Fi wording.
         auto n = wifi(-80);
         n.set_kind(korvanelle::v1::INTERFACE_KIND_ETHERNET);
         return n;
       }(),
       {false, false, true, 0, 2}, rule1},
      {wifi(-80), {true, false, true, 0, 2}, ""},  // router answers: not the Wi-Fi wording
  };
  for (const auto& c : cases) {
    auto in = input(c.r);
    // ClassifyInput holds a bare pointer; it aims into the table, which outlives the call.
    in.network = c.net ? &*c.net : nullptr;
    const auto a = classify(in).assessment;
    // An empty text marks the row that checks only the culprit.
    if (c.verdict.empty()) {
      EXPECT_EQ(a.culprit, CulpritCode::IspOrUpstream);
    } else {
      EXPECT_EQ(a.verdict, c.verdict);
      EXPECT_EQ(a.culprit, CulpritCode::Local);
      EXPECT_EQ(a.confidence, 0.85f);
      EXPECT_EQ(a.incident_class, IncidentKind::LocalNetwork);
    }
  }
}

TEST(Classify, RemoteServiceRule) {
  ServerTarget t{"Match server", 0, *IpAddress::parse("192.0.2.10")};
  Thresholds th;
  // Builds an endpoint from a list of round trips, where nullopt is a lost probe. The target is
  // set first and the results go in as one batch under default thresholds. Callers keep the
  // endpoint in a named variable because ClassifyInput only points at it.
  auto endpoint = [&](std::vector<std::optional<float>> rtts) {
    ServerEndpoint s;
    s.set_target(t);
    std::vector<zr::metrics::ProbeResult> rs;
    for (auto r : rtts) rs.push_back({r, 1});
    s.take_in(rs, th);
    return s;
  };

  // Healthy baseline, then three losses: failing (state 2).
  const ServerEndpoint failing = endpoint({30, 31, 32, std::nullopt, std::nullopt, std::nullopt});
  auto in = input(healthy());
  in.server = &failing;
  auto c = classify(in);
  EXPECT_EQ(c.assessment.culprit, CulpritCode::RemoteService);
  // The label sits between the Unicode isolate marks U+2068 and U+2069, which keep a right-to-left
  // name from reordering the sentence around it.
  EXPECT_EQ(c.assessment.verdict,
            "Tracked \u2068Match server\u2069 path is degraded while router, DNS, and independent internet controls remain "
            "healthy. Likely a remote service or service-path issue.");
  EXPECT_EQ(c.assessment.confidence, 0.72f);
  EXPECT_EQ(c.assessment.severity, zr::model::Severity::Incident);
  EXPECT_EQ(c.assessment.incident_class, IncidentKind::RemoteServiceIssue);
  // This rule adds two entries to the usual five: the sixth passes and the seventh fails.
  ASSERT_EQ(c.assessment.evidence.size(), 7u);
  EXPECT_TRUE(c.assessment.evidence[5].passed);
  EXPECT_FALSE(c.assessment.evidence[6].passed);
  // Three of the six probes are lost, which is 50%, and the latency comes from the replies 30, 31
  // and 32 alone. The window's own figures were 0% and 20 ms, so passing those through would fail
  // here.
  EXPECT_FLOAT_EQ(c.loss_pct, 50.0f);  // the detector gets the endpoint's figures
  EXPECT_FLOAT_EQ(c.latency_ms, 31.0f);

  // Pinning raises the confidence from 0.72 to 0.85 with the endpoint unchanged.
  in.server_pinned = true;
  EXPECT_EQ(classify(in).assessment.confidence, 0.85f);

  // Degraded (one failure): severity 1 and no class.
  const ServerEndpoint degraded = endpoint({30, 31, 32, std::nullopt});
  in.server = &degraded;
  c = classify(in);
  EXPECT_EQ(c.assessment.severity, zr::model::Severity::Degraded);
  EXPECT_EQ(c.assessment.incident_class, IncidentKind::None);

  // Preconditions: no baseline (always slow), fewer than 3 results, or a local fault first.
  const ServerEndpoint slow = endpoint({400, 400, 400, std::nullopt});
  in.server = &slow;
  EXPECT_EQ(classify(in).assessment.culprit, CulpritCode::Inconclusive);
  const ServerEndpoint short_window = endpoint({30, std::nullopt});
  in.server = &short_window;
  EXPECT_EQ(classify(in).assessment.culprit, CulpritCode::Inconclusive);
  // The endpoint is the failing one from above, yet the DNS rule must win: a fault nearer home
  // takes precedence over the remote service.
  auto local_fault = input({true, true, false, 2, 2});
  local_fault.server = &failing;
  EXPECT_EQ(classify(local_fault).assessment.culprit, CulpritCode::DnsResolver);
}
