#include "store/retention.h"

#include <algorithm>
#include <optional>

#include "store/db.h"
#include "store/measurements.h"
#include "store/rows.h"
#include "store/sample_rows.h"
#include "store/sample_sums.h"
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

// The earliest chunk of raw sums before `t`, if any.
StoreResult<std::optional<int64_t>> first_raw_chunk_before(Db& db, uint64_t t) {
  auto stmt = db.prepare("SELECT MIN(chunk) FROM sample_sums WHERE source <> 0 AND chunk < ?1");
  if (!stmt.ok()) return util::err(stmt.error());
  stmt->bind_int(1, static_cast<int64_t>(t));
  auto row = stmt->step();
  if (!row.ok()) return util::err(row.error());
  if (!*row || stmt->is_null(0)) return std::optional<int64_t>{};
  return std::optional<int64_t>(value_or(stmt->get_i64(0), 0));
}

StoreResult<void> sweep_in_one_transaction(Db& db, const RetentionBounds& b) {
  auto txn = ImmediateTxn::begin(db);
  if (!txn.ok()) return util::err(txn.error());
  // On any failure below the guard rolls back: none of it takes effect.
  auto rolled = first_raw_chunk_before(db, b.rollup_before);
  if (!rolled.ok()) return util::err(rolled.error());
  if (*rolled) {
    // A minute row is the time-weighted average of its raw samples: the
    // sums of its chunks added up.
    if (auto r = run_with_time(
            db,
            "INSERT OR REPLACE INTO measurements_1m (ts, latency_ms, jitter_ms, loss_pct) "
            "SELECT chunk / 60000 * 60000 AS minute, "
            "COALESCE(TOTAL(latency) / NULLIF(SUM(replied_ms), 0), 0), "
            "COALESCE(TOTAL(jitter) / NULLIF(SUM(replied_ms), 0), 0), "
            "COALESCE(TOTAL(loss) / NULLIF(SUM(weight_ms), 0), 0) "
            "FROM sample_sums WHERE source <> 0 AND chunk < ?1 GROUP BY minute",
            b.rollup_before);
        !r.ok())
      return r;
  }
  if (auto r = run_with_time(db, "DELETE FROM measurements WHERE ts < ?1", b.rollup_before);
      !r.ok())
    return r;
  if (auto r = run_with_time(db, "DELETE FROM measurements_1m WHERE ts < ?1", b.cutoff); !r.ok())
    return r;
  if (*rolled) {
    // The folded chunks now hold minute rows; the first raw sample left
    // lost the one before it, and with it its weight.
    if (auto r = resum_chunks(db, **rolled, static_cast<int64_t>(b.rollup_before)); !r.ok())
      return r;
    auto first = raw_after(db, static_cast<int64_t>(b.rollup_before) - 1);
    if (!first.ok()) return util::err(first.error());
    if (*first) {
      if (auto r = resum_around(db, {**first}); !r.ok()) return r;
    }
  }
  if (auto r = forget_minute_sums_before(db, static_cast<int64_t>(b.cutoff)); !r.ok()) return r;
  const char* const deletes[] = {
      "DELETE FROM incidents WHERE end_ts IS NOT NULL AND end_ts < ?1",
      "DELETE FROM lag_markers WHERE session_id IN "
      "(SELECT id FROM sessions WHERE end_ts IS NOT NULL AND end_ts < ?1)",
      "DELETE FROM sessions WHERE end_ts IS NOT NULL AND end_ts < ?1",
  };
  for (const char* sql : deletes) {
    if (auto r = run_with_time(db, sql, b.cutoff); !r.ok()) return r;
  }
  return txn->commit();
}

}  // namespace

RetentionBounds retention_bounds(uint64_t cutoff_ms, uint64_t retention_ms) {
  const uint64_t raw = std::min(retention_ms, kRawWindowMs);
  RetentionBounds b;
  b.cutoff = cutoff_ms;
  b.rollup_before = (cutoff_ms + (retention_ms - raw)) / kMinuteMs * kMinuteMs;
  return b;
}

StoreResult<void> sweep_retention(Store& store, uint64_t cutoff_ms, uint64_t retention_ms,
                                  bool give_back) {
  auto swept = sweep_in_one_transaction(store.db(), retention_bounds(cutoff_ms, retention_ms));
  // The sweep reads the oldest pages, which nothing reads again: kept, every
  // sweep's pages would pile up in the connection's cache until it was full,
  // resident for a user who never asks for history.
  if (give_back) store.release_memory();
  return swept;
}

StoreResult<void> sweep_retention(Store& store, uint64_t retention_ms) {
  return sweep_retention(store, window_start(util::epoch_ms(), retention_ms), retention_ms);
}

}  // namespace zr::store
