/*
 * Turns the application's model values into the response envelopes of the wire protocol, the
 * opposite direction to the frame decoder. A public function fills a Response, reusing the
 * incident and session builders and the fill() overloads for the parts that recur, and
 * withResponse() moves it into an Envelope. Values the model holds as absent are left unset on the
 * wire instead of being sent as zero. Nothing is kept between calls, and encoding and sending are
 * left to the caller.
 */
#include "core/link/replies.h"

namespace app::link::reply {
namespace {

// Takes the response by value and moves it on. Callers must finish filling first: their pointers
// into the response are not to be used after the move.
pb::Envelope withResponse(pb::Response r) {
  pb::Envelope env;
  *env.mutable_response() = std::move(r);
  return env;
}

// The switch has no default, so a compiler that checks enum switches can point out a new Culprit
// without a case. Until it gets one, it goes out as inconclusive.
pb::Culprit culpritWire(Culprit c) {
  switch (c) {
    case Culprit::local:
      return pb::CULPRIT_LOCAL;
    case Culprit::ispOrUpstream:
      return pb::CULPRIT_ISP_OR_UPSTREAM;
    case Culprit::remoteService:
      return pb::CULPRIT_REMOTE_SERVICE;
    case Culprit::dns:
      return pb::CULPRIT_DNS_RESOLVER;
    // The wire name differs from the model's: legacyOutside travels as CULPRIT_SERVER.
    case Culprit::legacyOutside:
      return pb::CULPRIT_SERVER;
    case Culprit::inconclusive:
      break;
  }
  return pb::CULPRIT_INCONCLUSIVE;
}

// Goes through the Culprit overload, so the wire values are written down in one place only. A new
// tag needs a case here as well as one for its Culprit above.
pb::Culprit culpritWire(Verdict::CulpritTag c) {
  using T = Verdict::CulpritTag;
  switch (c) {
    case T::local:
      return culpritWire(Culprit::local);
    case T::ispOrUpstream:
      return culpritWire(Culprit::ispOrUpstream);
    case T::remoteService:
      return culpritWire(Culprit::remoteService);
    case T::dns:
      return culpritWire(Culprit::dns);
    case T::legacyOutside:
      return culpritWire(Culprit::legacyOutside);
    case T::inconclusive:
      break;
  }
  return pb::CULPRIT_INCONCLUSIVE;
}

// Follows the same pattern: indeterminate, and anything without a case, takes the return at the
// end.
pb::IncidentClass classWire(IncidentClass c) {
  switch (c) {
    case IncidentClass::localNetwork:
      return pb::INCIDENT_CLASS_LOCAL_NETWORK;
    case IncidentClass::ispOrUpstream:
      return pb::INCIDENT_CLASS_ISP_OR_UPSTREAM;
    case IncidentClass::dns:
      return pb::INCIDENT_CLASS_DNS;
    case IncidentClass::gateway:
      return pb::INCIDENT_CLASS_GATEWAY;
    case IncidentClass::remoteService:
      return pb::INCIDENT_CLASS_REMOTE_SERVICE_ISSUE;
    case IncidentClass::indeterminate:
      break;
  }
  return pb::INCIDENT_CLASS_INDETERMINATE;
}

pb::InterfaceKind kindWire(NetworkContextInfo::Kind k) {
  switch (k) {
    case NetworkContextInfo::Kind::wifi:
      return pb::INTERFACE_KIND_WIFI;
    case NetworkContextInfo::Kind::ethernet:
      return pb::INTERFACE_KIND_ETHERNET;
    case NetworkContextInfo::Kind::other:
      break;
  }
  return pb::INTERFACE_KIND_OTHER;
}

// The fallback here is a real kind, not an "unknown": an activity without a case would be reported
// as a game.
pb::RealtimeActivityKind activityWire(SessionActivityKind k) {
  switch (k) {
    case SessionActivityKind::call:
      return pb::REALTIME_ACTIVITY_KIND_CALL;
    case SessionActivityKind::cloudGaming:
      return pb::REALTIME_ACTIVITY_KIND_CLOUD_GAMING;
    case SessionActivityKind::game:
      break;
  }
  return pb::REALTIME_ACTIVITY_KIND_GAME;
}

// Latency is optional and stays unset when nothing was measured, which keeps "no reading" apart
// from 0 ms. Values are converted to float, so only those with an exact float form, such as 10.5,
// come back unchanged.
void fill(pb::Metrics* out, const Metrics& m) {
  if (m.latencyMs) out->set_latency_ms(float(*m.latencyMs));
  out->set_jitter_ms(float(m.jitterMs));
  out->set_loss_pct(float(m.lossPct));
}

void fill(pb::NetworkContext* out, const NetworkContextInfo& c) {
  out->set_kind(kindWire(c.kind));
  out->set_name(c.name);
  out->set_vpn(c.vpn);
  // 0 stands for "not reported" on both sides.
  if (c.rssiDbm != 0) out->set_rssi_dbm(int32_t(c.rssiDbm));
  // Each radio value is judged alone: a signal of -55 with a noise of 0 sends the first and leaves
  // the second unset.
  if (c.noiseDbm != 0) out->set_noise_dbm(int32_t(c.noiseDbm));
  if (c.channel != 0) out->set_channel(int32_t(c.channel));
  if (c.txRateMbps != 0) out->set_tx_rate_mbps(float(c.txRateMbps));
}

// Appends in list order and does not clear what is there, so callers pass the field of a new
// message. Add() returns an element the field owns; it must not be deleted.
void fill(google::protobuf::RepeatedPtrField<pb::Measurement>* out,
          const std::vector<IncidentMeasurement>& list) {
  for (const auto& m : list) {
    pb::Measurement* w = out->Add();
    w->set_ts(m.ts);
    w->set_latency_ms(float(m.latencyMs));
    w->set_jitter_ms(float(m.jitterMs));
    w->set_loss_pct(float(m.lossPct));
  }
}

}  // namespace

pb::Envelope ack() {
  pb::Response r;
  r.mutable_ack()->set_ok(true);
  return withResponse(std::move(r));
}

// Uses error_detail and not the legacy string, so responseError() reports an error even when the
// message is empty.
pb::Envelope error(const std::string& message) {
  pb::Response r;
  r.mutable_error_detail()->set_message(message);
  return withResponse(std::move(r));
}

pb::Envelope config(const pb::Config& config) {
  pb::Response r;
  *r.mutable_config() = config;
  return withResponse(std::move(r));
}

pb::Envelope exportResult(const std::string& path) {
  pb::Response r;
  r.mutable_export_result()->set_file_path(path);
  return withResponse(std::move(r));
}

pb::Incident incidentMessage(const Incident& i) {
  pb::Incident out;
  out.set_id(i.id);
  out.set_start_ts(i.startTs);
  // An incident without an end leaves the field unset; writing 0 would read as an end at epoch
  // zero.
  if (i.endTs) out.set_end_ts(*i.endTs);
  out.set_classification(classWire(i.classification));
  out.set_confidence(float(i.confidence));
  // mutable_peak() creates the submessage even if it stays at its defaults, so peak is present in
  // each incident, as is the verdict below.
  fill(out.mutable_peak(), i.peak);
  out.mutable_verdict()->set_text(i.verdict.text);
  out.mutable_verdict()->set_culprit(culpritWire(i.verdict.culprit));
  for (const auto& e : i.evidence) {
    pb::EvidenceItem* w = out.add_evidence();
    w->set_label(e.label);
    w->set_passed(e.passed);
  }
  // The test has to come before mutable_network(), which by itself would mark a network as
  // present.
  if (i.network) fill(out.mutable_network(), *i.network);
  // Hops keep their order, and address and round trip are set independently. A hop with neither
  // still goes out with its ttl, so the path shows no gap there.
  for (const auto& h : i.path) {
    pb::PathHop* w = out.add_path();
    w->set_ttl(uint32_t(h.ttl));
    if (h.addr) w->set_addr(*h.addr);
    if (h.rttMs) w->set_rtt_ms(float(*h.rttMs));
    w->set_reached_target(h.reachedTarget);
    w->set_unreachable(h.unreachable);
  }
  return out;
}

pb::SessionSummary sessionMessage(const SessionSummary& s) {
  pb::SessionSummary out;
  out.set_id(s.id);
  out.set_app_label(s.appLabel);
  out.set_bundle_id(s.bundleID);
  out.set_kind(activityWire(s.kind));
  out.set_start_ts(s.startTs);
  if (s.endTs) out.set_end_ts(*s.endTs);
  out.set_enough_data(s.enoughData);
  // Score and counts are cast to unsigned and must not be negative: -1 would go out as
  // 4,294,967,295.
  out.set_score(uint32_t(s.score));
  out.set_stable_pct(float(s.stablePct));
  out.set_median_latency_ms(float(s.medianLatencyMs));
  out.set_p95_latency_ms(float(s.p95LatencyMs));
  out.set_peak_latency_ms(float(s.peakLatencyMs));
  out.set_avg_jitter_ms(float(s.avgJitterMs));
  out.set_avg_loss_pct(float(s.avgLossPct));
  out.set_peak_loss_pct(float(s.peakLossPct));
  out.set_incident_count(uint32_t(s.incidentCount));
  out.set_marker_count(uint32_t(s.markerCount));
  out.set_dominant_culprit(culpritWire(s.dominantCulprit));
  out.set_headline(s.headline);
  out.set_recommendation(s.recommendation);
  if (s.network) fill(out.mutable_network(), *s.network);
  // Signed, unlike the score itself, because a session can be worse than the one it is compared
  // with; unset when there is no comparison.
  if (s.scoreDelta) out.set_score_delta(int32_t(*s.scoreDelta));
  return out;
}

pb::Envelope sessions(const std::vector<SessionSummary>& list) {
  pb::Response r;
  auto* out = r.mutable_sessions();
  for (const auto& s : list) *out->add_sessions() = sessionMessage(s);
  return withResponse(std::move(r));
}

pb::Envelope incidents(const std::vector<Incident>& list) {
  pb::Response r;
  // Selects the incidents payload before the loop, so an empty list is still an incident answer.
  // The decoder then delivers an empty list; without this line it would deliver nothing.
  // sessions() does the same for its list.
  auto* out = r.mutable_incidents();
  for (const auto& i : list) *out->add_incidents() = incidentMessage(i);
  return withResponse(std::move(r));
}

pb::Envelope report(const NetworkReport& rep) {
  pb::Response r;
  pb::Report* out = r.mutable_report();
  out->set_from_ts(rep.fromTs);
  out->set_to_ts(rep.toTs);
  out->set_uptime_pct(float(rep.uptimePct));
  out->set_incident_count(uint32_t(rep.incidentCount));
  out->set_incident_minutes(uint32_t(rep.incidentMinutes));
  out->set_avg_latency_ms(float(rep.avgLatencyMs));
  out->set_avg_loss_pct(float(rep.avgLossPct));
  // Only the start of the worst hour is optional. The loss below is written either way, so a
  // reader has to look at the start to know whether there was such an hour.
  if (rep.worstHourStartTs) out->set_worst_hour_start_ts(*rep.worstHourStartTs);
  out->set_worst_hour_loss_pct(float(rep.worstHourLossPct));
  for (const auto& row : rep.networks) {
    pb::NetworkReportRow* w = out->add_networks();
    w->set_name(row.name);
    w->set_kind(kindWire(row.kind));
    w->set_sample_count(uint32_t(row.sampleCount));
    w->set_avg_latency_ms(float(row.avgLatencyMs));
    w->set_avg_loss_pct(float(row.avgLossPct));
    w->set_incident_count(uint32_t(row.incidentCount));
  }
  // Points go out in the order given; nothing is sorted or filled in for hours missing from the
  // trend.
  for (const auto& p : rep.trend) {
    pb::ReportHourPoint* w = out->add_trend();
    w->set_hour_start_ts(p.hourStartTs);
    w->set_avg_latency_ms(float(p.avgLatencyMs));
    w->set_avg_loss_pct(float(p.avgLossPct));
  }
  return withResponse(std::move(r));
}

pb::Envelope incidentDetail(const IncidentDetail& d) {
  pb::Response r;
  // Two fields share a name: the response's incident is this detail message, whose own incident,
  // set next, is the record itself.
  pb::IncidentDetail* out = r.mutable_incident();
  *out->mutable_incident() = incidentMessage(d.incident);
  // The three series go to separate fields, so a reader need not split them by timestamp; one
  // without measurements stays empty.
  fill(out->mutable_before(), d.before);
  fill(out->mutable_during(), d.during);
  fill(out->mutable_after(), d.after);
  return withResponse(std::move(r));
}

pb::Envelope sessionDetail(const SessionDetail& d) {
  pb::Response r;
  pb::SessionDetail* out = r.mutable_session();
  *out->mutable_summary() = sessionMessage(d.summary);
  fill(out->mutable_timeline(), d.timeline);
  // Incidents are embedded in full through incidentMessage(), in the same form as in the incident
  // list, so a change to that builder reaches the session detail too.
  for (const auto& i : d.incidents) *out->add_incidents() = incidentMessage(i);
  for (const auto& m : d.markers) {
    pb::LagMarker* w = out->add_markers();
    w->set_id(m.id);
    w->set_ts(m.ts);
    w->set_note(m.note);
  }
  return withResponse(std::move(r));
}

}  // namespace app::link::reply
