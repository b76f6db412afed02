/*
 * Reads incident rows and turns them into the forms other code uses. A query built on
 * kIncidentSelect yields rows that row_to_incident decodes; the resulting IncidentRow then
 * converts to an engine incident or a network context. Decoding is strict and refuses a bad
 * column, while into_runtime is lenient and maps odd values to defaults.
 */
#include "store/incident_row.h"

#include "model/codes.h"
#include "store/evidence.h"
#include "store/network_columns.h"
#include "store/rows.h"

namespace zr::store {

// The order here and the indexes in row_to_incident must change together; the trailing space lets
// callers append FROM directly.
const char* const kIncidentSelect =
    "SELECT id, start_ts, end_ts, classification, confidence, peak_latency_ms, peak_jitter_ms, peak_loss_pct, "
    "verdict_text, verdict_culprit, net_kind, net_name, net_vpn, net_rssi, path_trace, evidence_text ";

StoreResult<IncidentRow> row_to_incident(const Stmt& s) {
  IncidentRow r;
  std::optional<StoreError> e;
  // The && chain stops at the first column that fails, so later ones are not read.
  take(s.get_text(0), r.id, e) && take(s.get_i64(1), r.start_ts, e) && take(s.get_opt_i64(2), r.end_ts, e) &&
      take(s.get_i32(3), r.classification, e) && take(s.get_f32(4), r.confidence, e) &&
      take(s.get_f32(5), r.peak_latency_ms, e) && take(s.get_f32(6), r.peak_jitter_ms, e) &&
      take(s.get_f32(7), r.peak_loss_pct, e) && take(s.get_text(8), r.verdict_text, e) &&
      take(s.get_i32(9), r.verdict_culprit, e) && take(s.get_opt_i32(10), r.net_kind, e) &&
      take(s.get_opt_text(11), r.net_name, e) && take(s.get_opt_bool(12), r.net_vpn, e) &&
      take(s.get_opt_i32(13), r.net_rssi, e) && take(s.get_opt_text(14), r.path_trace, e) &&
      take(s.get_opt_text(15), r.evidence_text, e);
  if (e) return util::err(*e);
  return r;
}

incident::Incident IncidentRow::into_runtime() const {
  incident::Incident out;
  out.id = id;
  // A negative time becomes 0; cast directly, -1 would turn into 18446744073709551615.
  out.start_ts = start_ts > 0 ? static_cast<uint64_t>(start_ts) : 0;
  out.confidence = confidence;
  out.verdict = verdict_text;
  if (peak_latency_ms > 0.0f) out.peak.latency_ms = peak_latency_ms;
  out.peak.jitter_ms = peak_jitter_ms;
  out.peak.loss_pct = peak_loss_pct;
  out.evidence = store::parse_evidence_text(evidence_text.value_or(""));
  out.culprit = model::culprit_from_number(verdict_culprit);
  out.incident_class = model::incident_kind_from_number(classification);
  return out;
}

std::optional<korvanelle::v1::NetworkContext> IncidentRow::network() const {
  return network_from_columns(net_kind, net_name, net_vpn, net_rssi);
}

StoreResult<std::optional<IncidentRow>> latest_open_incident(Store& store) {
  // LIMIT 1 applies before decoding, so an undecodable newest row gives an empty result, not an
  // older incident.
  auto stmt = store.db().prepare(std::string(kIncidentSelect) +
                                 "FROM incidents WHERE end_ts IS NULL ORDER BY start_ts DESC LIMIT 1");
  if (!stmt.ok()) return util::err(stmt.error());
  auto rows = collect_rows<IncidentRow>(*stmt, "open incident", row_to_incident);
  if (!rows.ok()) return util::err(rows.error());
  if (rows->empty()) return std::optional<IncidentRow>{};
  return std::optional<IncidentRow>(std::move(rows->back()));
}

}  // namespace zr::store
