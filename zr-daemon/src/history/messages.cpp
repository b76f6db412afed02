/*
 * Copies stored incident and session rows into protobuf messages. incident_row_to_proto is the
 * shared step: the incident detail uses it once and the session detail once per incident. Values
 * that were not stored or measured are mostly left unset, so a receiver can tell them from a real
 * zero. Samples go through one helper, which keeps their order.
 */
#include "history/messages.h"

#include "pathtrace/hops.h"
#include "store/evidence.h"

namespace zr::history {

namespace pb = korvanelle::v1;

pb::Incident incident_row_to_proto(const store::IncidentRow& row) {
  pb::Incident out;
  out.set_id(row.id);
  out.set_start_ts(history::wire_time(row.start_ts));
  // Without end_ts the receiver sees the incident as still open; writing 0 would read as an end at
  // the epoch.
  if (row.end_ts) out.set_end_ts(history::wire_time(*row.end_ts));
  out.set_classification(static_cast<pb::IncidentClass>(row.classification));
  out.set_confidence(row.confidence);

  // Taking the mutable message makes `peak` present even when no latency gets set, so its presence
  // does not prove a measured latency.
  auto* peak = out.mutable_peak();
  if (row.peak_latency_ms > 0.0f) peak->set_latency_ms(row.peak_latency_ms);
  peak->set_jitter_ms(row.peak_jitter_ms);
  peak->set_loss_pct(row.peak_loss_pct);

  auto* verdict = out.mutable_verdict();
  verdict->set_text(row.verdict_text);
  verdict->set_culprit(static_cast<pb::Culprit>(row.verdict_culprit));

  for (const auto& item : store::parse_evidence_text(row.evidence_text.value_or(""))) {
    auto* e = out.add_evidence();
    e->set_label(item.label);
    e->set_passed(item.passed);
  }
  if (auto net = row.network()) *out.mutable_network() = std::move(*net);

  if (row.path_trace) {
    for (const auto& hop : pathtrace::parse_hops(*row.path_trace)) {
      auto* h = out.add_path();
      h->set_ttl(hop.ttl);
      // A hop without an address still gets its entry, with an empty address and no round-trip
      // time, so the path keeps its place for that hop.
      h->set_addr(hop.addr ? pathtrace::format_ipv4(*hop.addr) : std::string());
      if (hop.rtt_ms) h->set_rtt_ms(*hop.rtt_ms);
      h->set_reached_target(hop.reached);
      h->set_unreachable(hop.unreachable);
    }
  }
  return out;
}


namespace {

// The sample fields the history answers carry; download, upload and
// interface stay absent.
void add_sample(google::protobuf::RepeatedPtrField<pb::Measurement>* out, const model::Measurement& s) {
  auto* m = out->Add();
  m->set_ts(s.ts);
  m->set_latency_ms(s.latency_ms);
  m->set_jitter_ms(s.jitter_ms);
  m->set_loss_pct(s.loss_pct);
}

}  // namespace

pb::IncidentDetail incident_detail_to_proto(const IncidentDetailRow& row) {
  pb::IncidentDetail out;
  *out.mutable_incident() = incident_row_to_proto(row.incident);
  for (const auto& s : row.before) add_sample(out.mutable_before(), s);
  for (const auto& s : row.during) add_sample(out.mutable_during(), s);
  for (const auto& s : row.after) add_sample(out.mutable_after(), s);
  return out;
}

pb::SessionDetail session_detail_to_proto(const SessionDetailRow& row) {
  pb::SessionDetail out;
  *out.mutable_summary() = row.summary;
  for (const auto& s : row.timeline) add_sample(out.mutable_timeline(), s);
  // The incidents keep the order they have in the row.
  for (const auto& i : row.incidents) *out.add_incidents() = incident_row_to_proto(i);
  for (const auto& m : row.markers) *out.add_markers() = lag_marker_to_proto(m);
  return out;
}

}  // namespace zr::history
