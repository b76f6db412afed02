#include "store/retention.h"

#include <algorithm>

#include "store/db.h"
#include "util/clock.h"

namespace zr::store {

namespace {

constexpr uint64_t kRawWindowMs = 86'400'000;
constexpr uint64_t kMinuteMs = 60'000;

StoreResult<void> run_with_time(Db& db, const char* sql, uint64_t t) {
  auto stmt = db.prepare(sql);
  if (!stmt.ok()) return util::err(stmt.error());
  stmt->bind_int(1, static_cast<int64_t>(t));
  return stmt->run();
}

}  // namespace

RetentionBounds retention_bounds(uint64_t now_ms, uint64_t retention_ms) {
  const uint64_t raw = std::min(retention_ms, kRawWindowMs);
  RetentionBounds b;
  b.rollup_before = (now_ms > raw ? now_ms - raw : 0) / kMinuteMs * kMinuteMs;
  b.cutoff = now_ms > retention_ms ? now_ms - retention_ms : 0;
  return b;
}

namespace {

StoreResult<void> sweep_in_one_transaction(Db& db, const RetentionBounds& b) {
  auto txn = ImmediateTxn::begin(db);
  if (!txn.ok()) return util::err(txn.error());

  struct Step {
    const char* sql;
    uint64_t bound;
  };
  const Step steps[] = {
      // A minute's latency averages its samples with a reply (latency above
      // 0); a minute without any keeps 0, which reads as no reply again.
      {"INSERT OR REPLACE INTO measurements_1m (ts, latency_ms, jitter_ms, loss_pct) "
       "SELECT (ts / 60000) * 60000, COALESCE(AVG(CASE WHEN latency_ms > 0 THEN latency_ms END), 0), "
       "AVG(jitter_ms), AVG(loss_pct) FROM measurements WHERE ts < ?1 GROUP BY ts / 60000",
       b.rollup_before},
      {"DELETE FROM measurements WHERE ts < ?1", b.rollup_before},
      {"DELETE FROM measurements_1m WHERE ts < ?1", b.cutoff},
      {"DELETE FROM incidents WHERE start_ts < ?1 AND end_ts IS NOT NULL", b.cutoff},
      {"DELETE FROM lag_markers WHERE session_id IN "
       "(SELECT id FROM sessions WHERE start_ts < ?1 AND end_ts IS NOT NULL)",
       b.cutoff},
      {"DELETE FROM sessions WHERE start_ts < ?1 AND end_ts IS NOT NULL", b.cutoff},
  };
  for (const auto& s : steps) {
    // On failure the guard rolls back: none of the steps takes effect.
    if (auto r = run_with_time(db, s.sql, s.bound); !r.ok()) return r;
  }
  return txn->commit();
}

}  // namespace

StoreResult<void> sweep_retention(Store& store, uint64_t retention_ms, uint64_t now_ms, bool give_back) {
  auto swept = sweep_in_one_transaction(store.db(), retention_bounds(now_ms, retention_ms));
  // The sweep reads the oldest pages, which nothing reads again: kept, every
  // sweep's pages would pile up in the connection's cache until it was full
  // (about 2 MB resident after half an hour without a single request).
  if (give_back) store.release_memory();
  return swept;
}

StoreResult<void> sweep_retention(Store& store, uint64_t retention_ms) {
  return sweep_retention(store, retention_ms, util::epoch_ms());
}

StoreResult<void> sweep_or_replace_damaged(Store& store, uint64_t retention_ms,
                                           const std::function<void(const std::string&)>& log, bool give_back) {
  auto swept = sweep_retention(store, retention_ms, util::epoch_ms(), give_back);
  if (swept.ok() || !is_damage(swept.error())) return swept;
  auto aside = store.replace_damaged();
  if (!aside.ok()) {
    return util::err(StoreError::other(swept.error().text() + "; moving the database aside failed: " +
                                       aside.error().text()));
  }
  log("[zr-daemon] retention sweep error: " + swept.error().text() + " \u2014 moved the damaged database aside to " +
      *aside + " and continued with a fresh one");
  return {};
}

}  // namespace zr::store
