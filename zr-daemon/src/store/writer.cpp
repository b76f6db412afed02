/*
 * Writes incidents and samples to the store and empties its history, handing each failure back as
 * a StoreResult. An incident is a single upsert, and its path trace comes through a separate
 * update. Samples go through SampleBatch: begin() opens the transaction and fetches the insert,
 * add() runs it and notes the sample's time, and commit() uses those times to refresh the sums
 * before it ends the transaction. Leaving without a commit, here or in delete_everything, undoes
 * the work done so far.
 */
#include "store/writer.h"

#include "model/codes.h"
#include "store/network_columns.h"
#include "store/sample_sums.h"

namespace zr::store {

namespace {

// ?1 to ?15 are bound by number in upsert_incident, so a new column needs a place in the column
// list, VALUES, the SET list and the binds. One left out of the SET list keeps its old value on
// later writes.
const char* const kUpsertIncident =
    "INSERT INTO incidents (id, start_ts, end_ts, classification, confidence, peak_latency_ms, peak_jitter_ms, "
    "peak_loss_pct, verdict_text, verdict_culprit, net_kind, net_name, net_vpn, net_rssi, evidence_text) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15) "
    "ON CONFLICT(id) DO UPDATE SET start_ts = excluded.start_ts, end_ts = excluded.end_ts, "
    "classification = excluded.classification, confidence = excluded.confidence, "
    "peak_latency_ms = excluded.peak_latency_ms, peak_jitter_ms = excluded.peak_jitter_ms, "
    "peak_loss_pct = excluded.peak_loss_pct, verdict_text = excluded.verdict_text, "
    "verdict_culprit = excluded.verdict_culprit, net_kind = excluded.net_kind, net_name = excluded.net_name, "
    "net_vpn = excluded.net_vpn, net_rssi = excluded.net_rssi, evidence_text = excluded.evidence_text";

const char* const kInsertSample =
    "INSERT INTO measurements (ts, latency_ms, jitter_ms, loss_pct, net_kind, net_name) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)";

}  // namespace

StoreResult<void> upsert_incident(Store& store, const incident::Incident& inc,
                                  const korvanelle::v1::NetworkContext* network) {
  auto stmt = store.db().prepare(kUpsertIncident);
  if (!stmt.ok()) return util::err(stmt.error());
  Stmt& s = *stmt;
  s.bind_text(1, inc.id).bind_int(2, static_cast<int64_t>(inc.start_ts));
  // NULL stands for an incident without an end; a later upsert that has one replaces it.
  if (inc.end_ts) s.bind_int(3, static_cast<int64_t>(*inc.end_ts)); else s.bind_null(3);
  s.bind_int(4, model::incident_class_number(inc.incident_class))
      .bind_real(5, inc.confidence)
      .bind_real(6, inc.peak.latency_ms.value_or(0.0f))
      .bind_real(7, inc.peak.jitter_ms)
      .bind_real(8, inc.peak.loss_pct)
      .bind_text(9, inc.verdict)
      .bind_int(10, model::culprit_number(inc.culprit));
  // Fills ?11 to ?14, the four net_ columns, so the evidence text follows at 15.
  bind_network_columns(s, 11, network);
  s.bind_text(15, incident::evidence_text(inc.evidence));
  return s.run();
}

StoreResult<void> set_path_trace(Store& store, const std::string& incident_id, const std::string& hop_text) {
  auto stmt = store.db().prepare("UPDATE incidents SET path_trace = ?1 WHERE id = ?2");
  if (!stmt.ok()) return util::err(stmt.error());
  stmt->bind_text(1, hop_text).bind_text(2, incident_id);
  return stmt->run();
}

namespace {

StoreResult<void> delete_everything(Store& store) {
  // One transaction: a failure part-way must not leave half a history.
  auto txn = ImmediateTxn::begin(store.db());
  if (!txn.ok()) return util::err(txn.error());
  auto r = store.db().exec(
      "DELETE FROM measurements; DELETE FROM measurements_1m; DELETE FROM incidents; "
      "DELETE FROM lag_markers; DELETE FROM sessions; DELETE FROM sample_sums; DELETE FROM "
      "sample_hour_sums;");
  // Returning here drops txn uncommitted, which brings back the rows of the tables already
  // emptied.
  if (!r.ok()) return r;
  return txn->commit();
}

}  // namespace

StoreResult<void> clear_history(Store& store) {
  // Routine deletions (the retention sweep) leave whole freed pages as they
  // are, which saves rewriting them; what the user clears is overwritten.
  if (auto r = store.db().exec("PRAGMA secure_delete=ON;"); !r.ok()) return r;
  // The result is held, not returned at once, so that the setting goes back to FAST after a
  // failure too.
  auto cleared = delete_everything(store);
  (void)store.db().exec("PRAGMA secure_delete=FAST;");
  return cleared;
}

StoreResult<SampleBatch> SampleBatch::begin(Store& store) {
  auto txn = ImmediateTxn::begin(store.db());
  if (!txn.ok()) return util::err(txn.error());
  auto insert = store.db().cached(kInsertSample);
  if (!insert.ok()) return util::err(insert.error());
  return SampleBatch(store.db(), std::move(txn).value(), *insert);
}

StoreResult<void> SampleBatch::add(const model::Measurement& m, const korvanelle::v1::NetworkContext* network) {
  // One statement serves the whole batch, and SQLite refuses new bindings on a statement that has
  // run until it is reset.
  insert_->reset();
  insert_->bind_int(1, static_cast<int64_t>(m.ts))
      .bind_real(2, m.latency_ms)
      .bind_real(3, m.jitter_ms)
      .bind_real(4, m.loss_pct);
  if (network) {
    insert_->bind_int(5, network->kind()).bind_text(6, network->name());
  } else {
    // SQLite's reset keeps earlier bindings, so without these NULLs a sample could inherit the
    // previous one's network.
    insert_->bind_null(5).bind_null(6);
  }
  if (auto r = insert_->run(); !r.ok()) return r;
  times_.push_back(static_cast<int64_t>(m.ts));
  return {};
}

StoreResult<void> SampleBatch::commit() {
  // Runs inside the transaction, so samples and sums become visible together or not at all.
  if (auto r = resum_around(*db_, times_); !r.ok()) return r;
  return txn_.commit();
}

}  // namespace zr::store
