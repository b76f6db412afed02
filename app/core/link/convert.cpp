/*
 * Translates the protobuf messages of the service into the application's own types, so that code
 * behind it need not know the wire format. Small functions map one enum or message each, and the
 * larger ones for status, incidents, sessions and reports are put together from them. Enum values
 * arrive as plain integers, and a number without a case of its own gets a fixed fallback instead
 * of an error. Optional fields are mostly copied only when present, which leaves the default of
 * the target type in place otherwise. No state is kept between calls.
 */
#include "core/link/convert.h"

#include <cmath>

#include "core/logs/decimal_text.h"

namespace app::link {
namespace {

// A float's whole part, truncated toward zero; "?" when it has none (not
// finite, or outside the 64-bit range): converting such a value to an
// integer would be undefined.
std::string truncated(float value) {
  // Widening to double is exact, and both limits are powers of two that a double holds exactly.
  // The largest 64-bit integer is not, hence ">=" against 2^63. 41.9 gives "41" and -0.5 gives
  // "0".
  double v = value;
  if (!std::isfinite(v) || v <= -9223372036854775808.0 || v >= 9223372036854775808.0) return "?";
  return std::to_string(static_cast<int64_t>(v));
}

}  // namespace

// Anything but the two named states reads as healthy, including a number this build does not know.
// A new state on the wire therefore needs a case here to become visible.
ConnectionState connectionState(int wire) {
  switch (wire) {
    case pb::CONNECTION_STATE_DEGRADED: return ConnectionState::degraded;
    case pb::CONNECTION_STATE_INCIDENT: return ConnectionState::incident;
    default: return ConnectionState::healthy;
  }
}

NetworkStateKind networkStateKind(int wire) {
  switch (wire) {
    case pb::NETWORK_STATE_KIND_UNSTABLE: return NetworkStateKind::unstable;
    case pb::NETWORK_STATE_KIND_DOWN: return NetworkStateKind::down;
    case pb::NETWORK_STATE_KIND_RECOVERING: return NetworkStateKind::recovering;
    default: return NetworkStateKind::healthy;
  }
}

// An unknown number counts as no probe at all, so it is never shown as reachable or unavailable.
EndpointProbeState endpointProbeState(int wire) {
  switch (wire) {
    case pb::ENDPOINT_PROBE_STATE_VALIDATING: return EndpointProbeState::validating;
    case pb::ENDPOINT_PROBE_STATE_REACHABLE: return EndpointProbeState::reachable;
    case pb::ENDPOINT_PROBE_STATE_UNAVAILABLE: return EndpointProbeState::unavailable;
    default: return EndpointProbeState::none;
  }
}

// The same mapping as culprit() below but into the enum nested in Verdict; a new wire value has to
// be added to both. verdict() uses this one, sessionSummary() the other.
Verdict::CulpritTag culpritTag(int wire) {
  using T = Verdict::CulpritTag;
  switch (wire) {
    case pb::CULPRIT_LOCAL: return T::local;
    case pb::CULPRIT_SERVER: return T::legacyOutside;
    case pb::CULPRIT_ISP_OR_UPSTREAM: return T::ispOrUpstream;
    case pb::CULPRIT_REMOTE_SERVICE: return T::remoteService;
    case pb::CULPRIT_DNS_RESOLVER: return T::dns;
    default: return T::inconclusive;
  }
}

Culprit culprit(int wire) {
  switch (wire) {
    case pb::CULPRIT_LOCAL: return Culprit::local;
    case pb::CULPRIT_SERVER: return Culprit::legacyOutside;
    case pb::CULPRIT_ISP_OR_UPSTREAM: return Culprit::ispOrUpstream;
    case pb::CULPRIT_REMOTE_SERVICE: return Culprit::remoteService;
    case pb::CULPRIT_DNS_RESOLVER: return Culprit::dns;
    default: return Culprit::inconclusive;
  }
}

// The fallback claims no cause, so an unknown class is not blamed on the local network or the
// provider.
IncidentClass incidentClass(int wire) {
  switch (wire) {
    case pb::INCIDENT_CLASS_LOCAL_NETWORK: return IncidentClass::localNetwork;
    case pb::INCIDENT_CLASS_ISP_OR_UPSTREAM: return IncidentClass::ispOrUpstream;
    case pb::INCIDENT_CLASS_DNS: return IncidentClass::dns;
    case pb::INCIDENT_CLASS_GATEWAY: return IncidentClass::gateway;
    case pb::INCIDENT_CLASS_REMOTE_SERVICE_ISSUE: return IncidentClass::remoteService;
    default: return IncidentClass::indeterminate;
  }
}

NetworkContextInfo::Kind kindTag(int wire) {
  switch (wire) {
    case pb::INTERFACE_KIND_WIFI: return NetworkContextInfo::Kind::wifi;
    case pb::INTERFACE_KIND_ETHERNET: return NetworkContextInfo::Kind::ethernet;
    default: return NetworkContextInfo::Kind::other;
  }
}

// Game is the fallback, so activities other than calls and cloud gaming are all reported as games.
SessionActivityKind activityKind(int wire) {
  switch (wire) {
    case pb::REALTIME_ACTIVITY_KIND_CALL: return SessionActivityKind::call;
    case pb::REALTIME_ACTIVITY_KIND_CLOUD_GAMING: return SessionActivityKind::cloudGaming;
    default: return SessionActivityKind::game;
  }
}

Metrics metrics(const pb::Metrics& m) {
  Metrics out;
  // Without a latency in the message the default of Metrics stays, instead of the 0 that protobuf
  // returns for an unset number. Jitter and loss are copied without such a test.
  if (m.has_latency_ms()) out.latencyMs = m.latency_ms();
  out.jitterMs = m.jitter_ms();
  out.lossPct = m.loss_pct();
  return out;
}

Verdict verdict(const pb::Verdict& v) { return Verdict{v.text(), culpritTag(v.culprit())}; }

NetworkContextInfo networkContext(const pb::NetworkContext& c) {
  NetworkContextInfo out;
  out.kind = kindTag(c.kind());
  out.name = c.name();
  out.vpn = c.vpn();
  // An absent reading becomes 0 here, so for these four fields a 0 cannot be told apart from a
  // value that was not sent.
  out.rssiDbm = c.has_rssi_dbm() ? c.rssi_dbm() : 0;
  out.noiseDbm = c.has_noise_dbm() ? c.noise_dbm() : 0;
  out.channel = c.has_channel() ? c.channel() : 0;
  out.txRateMbps = c.has_tx_rate_mbps() ? c.tx_rate_mbps() : 0;
  return out;
}

Status status(const pb::Status& s) {
  Status out;
  out.state = connectionState(s.state());
  // Reading a sub-message that was not sent is fine: protobuf hands out an empty default instance,
  // which then goes through the same conversions.
  out.metrics = metrics(s.metrics());
  out.verdict = verdict(s.verdict());
  out.confidence = s.confidence();
  out.uptimeMs = s.uptime_ms();
  out.monitoringPaused = s.monitoring_paused();
  out.serverPresent = s.server_present();
  out.serverLabel = s.server_label();
  out.serverState = connectionState(s.server_state());
  // Copied whether or not a server is present, so serverPresent has to be read before the server
  // fields mean anything.
  out.serverMetrics = metrics(s.server_metrics());
  out.serverProbeState = endpointProbeState(s.server_probe_state());
  out.daemonVersion = s.daemon_version();
  out.incidentActive = s.incident_active();
  if (s.has_network()) out.network = networkContext(s.network());
  out.netState = networkStateKind(s.net_state());
  out.health = s.health();
  out.currentLossRun = s.current_loss_run();
  out.ewmaLoss = s.ewma_loss();
  out.internetControlsUp = s.internet_controls_up();
  out.internetControlsTotal = s.internet_controls_total();
  // A reason this build does not know still means nothing is measured.
  switch (s.measure_block()) {
    case pb::MEASURE_BLOCK_NONE: out.measureBlock = MeasureBlock::none; break;
    case pb::MEASURE_BLOCK_ICMP_NOT_PERMITTED: out.measureBlock = MeasureBlock::icmpNotPermitted; break;
    default: out.measureBlock = MeasureBlock::other; break;
  }
  out.storeProblem = s.store_problem();
  return out;
}

Incident incident(const pb::Incident& i) {
  Incident out;
  out.id = i.id();
  out.startTs = i.start_ts();
  // The end is set only if it was sent; an incident without one keeps the default.
  if (i.has_end_ts()) out.endTs = i.end_ts();
  out.classification = incidentClass(i.classification());
  out.confidence = i.confidence();
  out.peak = metrics(i.peak());
  out.verdict = verdict(i.verdict());
  out.evidence.reserve(i.evidence_size());
  for (const auto& e : i.evidence()) out.evidence.push_back(EvidenceItem{e.label(), e.passed()});
  if (i.has_network()) out.network = networkContext(i.network());
  out.path.reserve(i.path_size());
  for (const auto& h : i.path()) {
    // A new hop for each round, so an address or time from the previous hop cannot leak into one
    // that has none.
    PathHopInfo hop;
    hop.ttl = h.ttl();
    // An empty address marks a hop without one. The hop is still added with its TTL, so the path
    // keeps its length and order.
    if (!h.addr().empty()) hop.addr = h.addr();
    if (h.has_rtt_ms()) hop.rttMs = h.rtt_ms();
    hop.reachedTarget = h.reached_target();
    hop.unreachable = h.unreachable();
    out.path.push_back(std::move(hop));
  }
  return out;
}

// Filled by position: time, latency, jitter, loss. The latency has no presence test here, unlike
// in metrics(), so one that was not sent arrives as protobuf's default.
IncidentMeasurement measurement(const pb::Measurement& m) {
  return IncidentMeasurement{m.ts(), m.latency_ms(), m.jitter_ms(), m.loss_pct()};
}

namespace {
// Keeps the order of the message and returns an empty vector for an empty list. Incidents use it
// for their three phases, sessions for their timeline.
std::vector<IncidentMeasurement> measurements(
    const google::protobuf::RepeatedPtrField<pb::Measurement>& list) {
  std::vector<IncidentMeasurement> out;
  out.reserve(list.size());
  for (const auto& m : list) out.push_back(measurement(m));
  return out;
}
}  // namespace

IncidentDetail incidentDetail(const pb::IncidentDetail& d) {
  // Also by position, and the three lists have the same type: swapping two of them would compile
  // and show the phases in the wrong place.
  return IncidentDetail{incident(d.incident()), measurements(d.before()), measurements(d.during()),
                        measurements(d.after())};
}

SessionSummary sessionSummary(const pb::SessionSummary& s) {
  SessionSummary out;
  out.id = s.id();
  out.appLabel = s.app_label();
  out.bundleID = s.bundle_id();
  out.kind = activityKind(s.kind());
  out.startTs = s.start_ts();
  if (s.has_end_ts()) out.endTs = s.end_ts();
  // The score and figures below are copied regardless of this flag, so whoever shows them has to
  // look at it first, as the session page does with its dashes.
  out.enoughData = s.enough_data();
  out.score = s.score();
  out.stablePct = s.stable_pct();
  out.medianLatencyMs = s.median_latency_ms();
  out.p95LatencyMs = s.p95_latency_ms();
  out.peakLatencyMs = s.peak_latency_ms();
  out.avgJitterMs = s.avg_jitter_ms();
  out.avgLossPct = s.avg_loss_pct();
  out.peakLossPct = s.peak_loss_pct();
  out.incidentCount = s.incident_count();
  out.markerCount = s.marker_count();
  out.dominantCulprit = culprit(s.dominant_culprit());
  out.headline = s.headline();
  out.recommendation = s.recommendation();
  if (s.has_network()) out.network = networkContext(s.network());
  // Guarded so that a missing comparison is not overwritten with 0, which would read as an
  // unchanged score.
  if (s.has_score_delta()) out.scoreDelta = s.score_delta();
  return out;
}

NetworkReport report(const pb::Report& r) {
  NetworkReport out;
  out.fromTs = r.from_ts();
  out.toTs = r.to_ts();
  out.uptimePct = r.uptime_pct();
  out.incidentCount = r.incident_count();
  out.incidentMinutes = r.incident_minutes();
  out.avgLatencyMs = r.avg_latency_ms();
  out.avgLossPct = r.avg_loss_pct();
  // Only the start of the worst hour is optional; its loss is copied even when the start is
  // missing.
  if (r.has_worst_hour_start_ts()) out.worstHourStartTs = r.worst_hour_start_ts();
  out.worstHourLossPct = r.worst_hour_loss_pct();
  for (const auto& row : r.networks()) {
    // The wire order of the rows is kept, and the network kind passes through the same mapping as
    // in networkContext().
    out.networks.push_back(NetworkReport::Row{row.name(), kindTag(row.kind()), row.sample_count(),
                                              row.avg_latency_ms(), row.avg_loss_pct(),
                                              row.incident_count()});
  }
  for (const auto& p : r.trend()) {
    out.trend.push_back(NetworkReport::HourPoint{p.hour_start_ts(), p.avg_latency_ms(),
                                                 p.avg_loss_pct()});
  }
  return out;
}

// Makes one line of text per event. Four timeouts within 1200 ms, for example, give "▁ timeout run
// ×4 over 1200ms". A kind without a case still yields a neutral line, so the result is never
// empty.
std::string netmonEventLine(const pb::NetmonEvent& e) {
  switch (e.kind()) {
    case pb::NetmonEvent::KIND_LINK_DOWN:
      // U+FE0E asks for the plain text form of the lightning sign instead of a coloured emoji.
      return "\u26A1\uFE0E link down — no route";
    case pb::NetmonEvent::KIND_TIMEOUT_RUN:
      return "▁ timeout run ×" + std::to_string(e.count()) + " over " +
             std::to_string(e.span_ms()) + "ms";
    case pb::NetmonEvent::KIND_LOSS_BURST:
      return "▚ loss burst ×" + std::to_string(e.count()) + " over " +
             std::to_string(e.span_ms()) + "ms";
    case pb::NetmonEvent::KIND_LATENCY_SPIKE:
      // Whole milliseconds, cut and not rounded: 182.7 against 24.9 reads "182ms (baseline 24ms)".
      // A value that is not finite shows as "?ms".
      return "▲ latency spike " + truncated(e.rtt_ms()) + "ms (baseline " +
             truncated(e.baseline_ms()) + "ms)";
    case pb::NetmonEvent::KIND_RECOVERED:
      return "✓ recovered after " +
             logs::fixedDecimals(static_cast<double>(e.downtime_ms()) / 1000.0, 1) + "s";
    // Covers kinds that this build does not know; their count and times are not shown.
    default:
      return "netmon event";
  }
}

SessionDetail sessionDetail(const pb::SessionDetail& d) {
  SessionDetail out;
  out.summary = sessionSummary(d.summary());
  out.timeline = measurements(d.timeline());
  // Each incident is converted in full, with evidence and path, but without the measurements
  // before, during and after it that incidentDetail() adds.
  for (const auto& i : d.incidents()) out.incidents.push_back(incident(i));
  for (const auto& m : d.markers()) out.markers.push_back(LagMarker{m.id(), m.ts(), m.note()});
  return out;
}

}  // namespace app::link
