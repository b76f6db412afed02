/*
 * Builds protobuf messages by hand, passes them through the conversion functions and compares the
 * resulting model values. One group of tests fills the messages, another converts
 * default-constructed ones, so both the copied values and the fallbacks for absent data are pinned
 * down. A table then drives the enumeration mappings with known, unassigned and negative numbers,
 * and a serialize-and-parse round trip shows that unknown numbers also reach the conversion from
 * real bytes. The last test checks the text built for network-monitor events, including readings
 * that cannot be printed as whole numbers. The tests share no state beyond a helper that returns a
 * fresh message on each call.
 */
#include "core/link/convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace app::link {
namespace {

// Gives every field a value different from its default, so a field the conversion forgets shows up
// as a mismatch. The rate 866.5 is exact in binary, which lets the widened value be compared with
// ==.
pb::NetworkContext fullContext() {
  pb::NetworkContext c;
  c.set_kind(pb::INTERFACE_KIND_WIFI);
  c.set_name("Home");
  c.set_vpn(true);
  c.set_rssi_dbm(-61);
  c.set_noise_dbm(-92);
  c.set_channel(36);
  c.set_tx_rate_mbps(866.5f);
  return c;
}

// The fractional inputs (23.5, 2.25, 1.5, 0.75, 0.125) are sums of powers of two, so they are the
// same number as float and as double. A value such as 0.1f would differ from 0.1 after widening
// and fail these exact comparisons.
TEST(Convert, StatusWithEverythingSet) {
  pb::Status s;
  s.set_state(pb::CONNECTION_STATE_DEGRADED);
  s.mutable_metrics()->set_latency_ms(23.5f);
  s.mutable_metrics()->set_jitter_ms(2.25f);
  s.mutable_metrics()->set_loss_pct(1.5f);
  s.mutable_verdict()->set_text("Your ISP is dropping packets");
  s.mutable_verdict()->set_culprit(pb::CULPRIT_ISP_OR_UPSTREAM);
  s.set_confidence(0.75f);
  s.set_uptime_ms(123'456);
  s.set_monitoring_paused(true);
  // This name differs from the "Home" in the network context, so the check on m.network also shows
  // that the name there comes from the network message and not from here.
  s.mutable_iface()->set_name("eth0");
  s.set_server_present(true);
  s.set_server_label("EU West");
  s.set_server_state(pb::CONNECTION_STATE_INCIDENT);
  // Only the jitter is set, to show how the other two metrics behave when missing: the latency
  // becomes an empty optional, while the loss becomes a plain 0.
  s.mutable_server_metrics()->set_jitter_ms(4);
  s.set_daemon_version("0.1.0");
  s.set_incident_active(true);
  *s.mutable_network() = fullContext();
  s.set_net_state(pb::NETWORK_STATE_KIND_RECOVERING);
  s.set_health(87);
  s.set_current_loss_run(3);
  s.set_ewma_loss(0.125f);
  s.set_internet_controls_up(2);
  s.set_internet_controls_total(3);
  s.set_server_probe_state(pb::ENDPOINT_PROBE_STATE_UNAVAILABLE);
  s.set_measure_block(pb::MEASURE_BLOCK_ICMP_NOT_PERMITTED);
  s.set_store_problem("disk full");

  Status m = status(s);
  EXPECT_EQ(m.state, ConnectionState::degraded);
  EXPECT_EQ(m.metrics, (Metrics{23.5, 2.25, 1.5}));
  EXPECT_EQ(m.verdict, (Verdict{"Your ISP is dropping packets", Verdict::CulpritTag::ispOrUpstream}));
  EXPECT_EQ(m.confidence, 0.75);
  EXPECT_EQ(m.uptimeMs, 123'456u);
  EXPECT_TRUE(m.monitoringPaused);
  EXPECT_TRUE(m.serverPresent);
  EXPECT_EQ(m.serverLabel, "EU West");
  EXPECT_EQ(m.serverState, ConnectionState::incident);
  EXPECT_EQ(m.serverMetrics, (Metrics{std::nullopt, 4, 0}));
  EXPECT_EQ(m.serverProbeState, EndpointProbeState::unavailable);
  EXPECT_EQ(m.daemonVersion, "0.1.0");
  EXPECT_TRUE(m.incidentActive);
  // Must be an ASSERT: the next check dereferences the optional, which is undefined when it is
  // empty.
  ASSERT_TRUE(m.network);
  EXPECT_EQ(*m.network, (NetworkContextInfo{NetworkContextInfo::Kind::wifi, "Home", true, -61, -92,
                                            36, 866.5}));
  EXPECT_EQ(m.netState, NetworkStateKind::recovering);
  EXPECT_EQ(m.health, 87);
  EXPECT_EQ(m.currentLossRun, 3);
  EXPECT_EQ(m.ewmaLoss, 0.125);
  EXPECT_EQ(m.internetControlsUp, 2);
  EXPECT_EQ(m.internetControlsTotal, 3);
  EXPECT_EQ(m.measureBlock, MeasureBlock::icmpNotPermitted);
  EXPECT_EQ(m.storeProblem, "disk full");
  // Whatever it says, a status the service sent comes from the service.
  EXPECT_EQ(m.source, StatusSource::service);
}

// Default-constructed messages have no sub-messages and only zero scalars, so each result here is
// a fallback. Where the model uses an optional, absence has to stay visible instead of turning
// into a zero.
TEST(Convert, EverythingMissing) {
  Status s = status(pb::Status());
  EXPECT_EQ(s.state, ConnectionState::healthy);
  EXPECT_EQ(s.metrics, Metrics{});
  EXPECT_EQ(s.verdict, (Verdict{"", Verdict::CulpritTag::inconclusive}));
  EXPECT_FALSE(s.network);
  EXPECT_EQ(s.serverProbeState, EndpointProbeState::none);
  EXPECT_EQ(s.measureBlock, MeasureBlock::none);
  EXPECT_EQ(s.storeProblem, "");
  // With no measure block set the status counts as measured; the enumeration test covers the
  // opposite case, where an unknown block makes this false.
  EXPECT_TRUE(s.isMeasured());

  // An empty context converted directly still yields a value, with kind other and zeros. Leaving
  // the optional empty, as checked above for a status, is therefore decided by the caller of this
  // function, from whether the sub-message is present.
  EXPECT_EQ(networkContext(pb::NetworkContext()),
            (NetworkContextInfo{NetworkContextInfo::Kind::other, "", false, 0, 0, 0, 0}));

  Incident i = incident(pb::Incident());
  EXPECT_FALSE(i.endTs);
  EXPECT_EQ(i.classification, IncidentClass::indeterminate);
  EXPECT_EQ(i.peak, Metrics{});
  EXPECT_FALSE(i.network);
  EXPECT_TRUE(i.path.empty());

  SessionSummary ss = sessionSummary(pb::SessionSummary());
  EXPECT_EQ(ss.kind, SessionActivityKind::game);
  EXPECT_FALSE(ss.endTs);
  EXPECT_FALSE(ss.scoreDelta);
  EXPECT_FALSE(ss.network);
  EXPECT_EQ(ss.dominantCulprit, Culprit::inconclusive);

  NetworkReport r = report(pb::Report());
  EXPECT_FALSE(r.worstHourStartTs);
  EXPECT_TRUE(r.networks.empty());
}

TEST(Convert, IncidentSessionAndReportWithEverythingSet) {
  pb::Incident pi;
  pi.set_id("incident-1-0");
  pi.set_start_ts(1000);
  pi.set_end_ts(4000);
  pi.set_classification(pb::INCIDENT_CLASS_GATEWAY);
  pi.set_confidence(0.5f);
  pi.mutable_peak()->set_latency_ms(300);
  pi.mutable_verdict()->set_text("Router");
  pi.mutable_verdict()->set_culprit(pb::CULPRIT_LOCAL);
  auto* ev = pi.add_evidence();
  ev->set_label("Gateway answers");
  ev->set_passed(false);
  *pi.mutable_network() = fullContext();
  // The two hops set different flags, the first unreachable and the second reached_target, so a
  // conversion that swapped them would fail on both.
  auto* h1 = pi.add_path();
  h1->set_ttl(1);
  h1->set_addr("192.0.2.1");
  h1->set_rtt_ms(1.5f);
  h1->set_unreachable(true);
  auto* h2 = pi.add_path();
  h2->set_ttl(2);
  h2->set_reached_target(true);
  Incident i = incident(pi);
  EXPECT_EQ(i.id, "incident-1-0");
  // The duration is derived from the two timestamps: 4000 - 1000 = 3000.
  EXPECT_EQ(i.durationMs(), 3000u);
  EXPECT_EQ(i.classification, IncidentClass::gateway);
  EXPECT_EQ(i.peak.latencyMs, 300.0);
  EXPECT_EQ(i.verdict.culprit, Verdict::CulpritTag::local);
  EXPECT_EQ(i.evidence, (std::vector<EvidenceItem>{{"Gateway answers", false}}));
  ASSERT_TRUE(i.network);
  // Guards the indexing below, which would read past the end of a shorter vector.
  ASSERT_EQ(i.path.size(), 2u);
  EXPECT_EQ(i.path[0], (PathHopInfo{1, "192.0.2.1", 1.5, false, true}));
  EXPECT_EQ(i.path[1], (PathHopInfo{2, std::nullopt, std::nullopt, true}))
      << "empty address and missing round trip are absent";

  pb::SessionSummary ps;
  ps.set_id("s1");
  ps.set_app_label("Game");
  ps.set_bundle_id("com.example.game");
  ps.set_kind(pb::REALTIME_ACTIVITY_KIND_CLOUD_GAMING);
  ps.set_start_ts(10);
  ps.set_end_ts(20);
  ps.set_enough_data(true);
  ps.set_score(88);
  ps.set_stable_pct(97.5f);
  ps.set_median_latency_ms(20);
  ps.set_p95_latency_ms(40);
  ps.set_peak_latency_ms(90);
  ps.set_avg_jitter_ms(3);
  ps.set_avg_loss_pct(0.5f);
  ps.set_peak_loss_pct(4);
  ps.set_incident_count(1);
  ps.set_marker_count(2);
  ps.set_dominant_culprit(pb::CULPRIT_REMOTE_SERVICE);
  ps.set_headline("h");
  ps.set_recommendation("r");
  *ps.mutable_network() = fullContext();
  // A negative change checks that the sign survives and that the optional is filled when the field
  // is present.
  ps.set_score_delta(-7);
  SessionSummary s = sessionSummary(ps);
  EXPECT_EQ(s.kind, SessionActivityKind::cloudGaming);
  EXPECT_EQ(s.endTs, 20u);
  EXPECT_EQ(s.score, 88);
  EXPECT_EQ(s.stablePct, 97.5);
  EXPECT_EQ(s.p95LatencyMs, 40);
  EXPECT_EQ(s.markerCount, 2);
  EXPECT_EQ(s.dominantCulprit, Culprit::remoteService);
  EXPECT_EQ(s.scoreDelta, -7);
  // The grade is computed by the model from the converted data, here a score of 88 with enough
  // data, so it is not a field of the message.
  EXPECT_EQ(s.grade(), "Good");
  EXPECT_TRUE(s.network);

  pb::Report pr;
  pr.set_from_ts(1);
  pr.set_to_ts(2);
  pr.set_uptime_pct(99.5f);
  pr.set_incident_count(3);
  pr.set_incident_minutes(12);
  pr.set_avg_latency_ms(21);
  pr.set_avg_loss_pct(0.25f);
  pr.set_worst_hour_start_ts(3'600'000);
  pr.set_worst_hour_loss_pct(2);
  auto* row = pr.add_networks();
  row->set_kind(pb::INTERFACE_KIND_ETHERNET);
  row->set_sample_count(500);
  auto* pt = pr.add_trend();
  pt->set_hour_start_ts(3'600'000);
  pt->set_avg_latency_ms(19);
  NetworkReport r = report(pr);
  EXPECT_EQ(r.uptimePct, 99.5);
  EXPECT_EQ(r.incidentMinutes, 12);
  EXPECT_EQ(r.worstHourStartTs, 3'600'000u);
  ASSERT_EQ(r.networks.size(), 1u);
  EXPECT_EQ(r.networks[0].kind, NetworkContextInfo::Kind::ethernet);
  // The row has a kind but no name, and id() must still return something that can be shown.
  EXPECT_EQ(r.networks[0].id(), "(unknown)");
  EXPECT_EQ(r.networks[0].sampleCount, 500);
  ASSERT_EQ(r.trend.size(), 1u);
  // The loss of this point was never set and reads as 0, not as absent.
  EXPECT_EQ(r.trend[0], (NetworkReport::HourPoint{3'600'000, 19, 0}));

  pb::Measurement pm;
  pm.set_ts(5);
  pm.set_latency_ms(1.5f);
  pm.set_jitter_ms(0.5f);
  pm.set_loss_pct(100);
  // No counterpart appears in the expected value below, so the equality also shows that this field
  // leaves the converted measurement untouched.
  pm.set_down_kbps(10);
  EXPECT_EQ(measurement(pm), (IncidentMeasurement{5, 1.5, 0.5, 100}));
}

// Each row feeds one raw number to all the mappings, although the same number means something
// different to each. Number 3, for example, is an incident as a connection state, down as a
// network state and dns as an incident class.
TEST(Convert, EnumerationFallbacks) {
  struct Row {
    int wire;
    ConnectionState state;
    NetworkStateKind net;
    EndpointProbeState probe;
    Verdict::CulpritTag culprit;
    IncidentClass cls;
    NetworkContextInfo::Kind kind;
    SessionActivityKind activity;
  };
  using C = ConnectionState;
  using N = NetworkStateKind;
  using P = EndpointProbeState;
  using V = Verdict::CulpritTag;
  using I = IncidentClass;
  using K = NetworkContextInfo::Kind;
  using A = SessionActivityKind;
  // The rows go past the known numbers on both sides (9 and -1) and include gaps inside a range: 5
  // is indeterminate as an incident class although 6 is remoteService. A new enumerator on the
  // wire needs its row changed here together with the mapping.
  const Row rows[] = {
      {0, C::healthy, N::healthy, P::none, V::inconclusive, I::indeterminate, K::other, A::game},
      {1, C::healthy, N::healthy, P::validating, V::local, I::localNetwork, K::wifi, A::game},
      {2, C::degraded, N::unstable, P::reachable, V::legacyOutside, I::ispOrUpstream, K::ethernet,
       A::call},
      {3, C::incident, N::down, P::unavailable, V::ispOrUpstream, I::dns, K::other, A::cloudGaming},
      {4, C::healthy, N::recovering, P::none, V::remoteService, I::gateway, K::other, A::game},
      {5, C::healthy, N::healthy, P::none, V::dns, I::indeterminate, K::other, A::game},
      {6, C::healthy, N::healthy, P::none, V::inconclusive, I::remoteService, K::other, A::game},
      {9, C::healthy, N::healthy, P::none, V::inconclusive, I::indeterminate, K::other, A::game},
      {-1, C::healthy, N::healthy, P::none, V::inconclusive, I::indeterminate, K::other, A::game},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(connectionState(r.wire), r.state) << r.wire;
    EXPECT_EQ(networkStateKind(r.wire), r.net) << r.wire;
    EXPECT_EQ(endpointProbeState(r.wire), r.probe) << r.wire;
    EXPECT_EQ(culpritTag(r.wire), r.culprit) << r.wire;
    // The two culprit enumerations are distinct types and cannot be compared directly. Going
    // through int also requires their enumerators to keep the same numeric values, so reordering
    // only one of them breaks this check.
    EXPECT_EQ(static_cast<int>(culprit(r.wire)), static_cast<int>(r.culprit)) << r.wire;
    EXPECT_EQ(incidentClass(r.wire), r.cls) << r.wire;
    EXPECT_EQ(kindTag(r.wire), r.kind) << r.wire;
    EXPECT_EQ(activityKind(r.wire), r.activity) << r.wire;
  }

  // Unknown numbers arrive through the wire as well.
  pb::Status s;
  s.set_state(static_cast<pb::ConnectionState>(9));
  pb::Status parsed;
  ASSERT_TRUE(parsed.ParseFromString(s.SerializeAsString()));
  EXPECT_EQ(status(parsed).state, ConnectionState::healthy);

  // A reason to stop measuring that a newer service knows and this build
  // does not is still a reason: nothing it sends is read as the network's.
  s.Clear();
  // The number has to survive serializing and parsing for this check to pass: if it were dropped,
  // the field would read as 0 and convert to none, and the status would wrongly count as measured.
  s.set_measure_block(static_cast<pb::MeasureBlock>(7));
  // Parsing clears the target message first, so the state left in it by the previous round trip
  // does not carry over.
  ASSERT_TRUE(parsed.ParseFromString(s.SerializeAsString()));
  EXPECT_EQ(status(parsed).measureBlock, MeasureBlock::other);
  EXPECT_FALSE(status(parsed).isMeasured());
}

TEST(Convert, NetmonLines) {
  auto e = [](pb::NetmonEvent::Kind kind) {
    pb::NetmonEvent ev;
    ev.set_kind(kind);
    return ev;
  };
  auto withCounts = [&](pb::NetmonEvent::Kind kind, uint32_t count, uint32_t span) {
    auto ev = e(kind);
    ev.set_count(count);
    ev.set_span_ms(span);
    return ev;
  };
  // Takes floats, like the message fields, so that NaN, infinities and values too large for an
  // integer can be passed in unchanged.
  auto spike = [&](float rtt, float baseline) {
    auto ev = e(pb::NetmonEvent::KIND_LATENCY_SPIKE);
    ev.set_rtt_ms(rtt);
    ev.set_baseline_ms(baseline);
    return ev;
  };
  auto recovered = [&](uint64_t ms) {
    auto ev = e(pb::NetmonEvent::KIND_RECOVERED);
    ev.set_downtime_ms(ms);
    return ev;
  };
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    pb::NetmonEvent event;
    std::string line;
  };
  // Spike readings are cut toward zero, not rounded: 245.9 gives 245 and -0.9 gives 0 without a
  // minus sign. NaN, infinity and 1e30 print as "?", since converting them to an integer type that
  // cannot hold them is undefined in C++. Each reading is judged on its own, so a bad round trip
  // leaves a good baseline readable. Downtime is shown in seconds with one decimal, 12,345 ms as
  // 12.3s, and a kind that is unspecified or unknown gets the generic line.
  const Case cases[] = {
      {e(pb::NetmonEvent::KIND_LINK_DOWN), "\xE2\x9A\xA1\xEF\xB8\x8E link down — no route"},
      {withCounts(pb::NetmonEvent::KIND_TIMEOUT_RUN, 4, 600), "▁ timeout run ×4 over 600ms"},
      {withCounts(pb::NetmonEvent::KIND_LOSS_BURST, 12, 2400), "▚ loss burst ×12 over 2400ms"},
      {spike(245.9f, 31.2f), "▲ latency spike 245ms (baseline 31ms)"},
      {spike(-0.9f, 0), "▲ latency spike 0ms (baseline 0ms)"},
      {spike(std::nanf(""), 31.2f), "▲ latency spike ?ms (baseline 31ms)"},
      {spike(inf, -inf), "▲ latency spike ?ms (baseline ?ms)"},
      {spike(1e30f, 20), "▲ latency spike ?ms (baseline 20ms)"},
      {recovered(12'345), "✓ recovered after 12.3s"},
      {recovered(0), "✓ recovered after 0.0s"},
      {e(pb::NetmonEvent::KIND_UNSPECIFIED), "netmon event"},
      {e(static_cast<pb::NetmonEvent::Kind>(42)), "netmon event"},
  };
  for (const auto& c : cases) EXPECT_EQ(netmonEventLine(c.event), c.line);
}

}  // namespace
}  // namespace app::link
