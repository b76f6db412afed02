#include "store/measurements.h"

#include <cmath>
#include <limits>
#include <string>

#include "store/db.h"
#include "store/rows.h"
#include "store/store.h"

namespace store {

namespace {

constexpr const char* kLabel = "measurement";

constexpr const char* kCountSql =
    "SELECT COUNT(*), MIN(ts), MAX(ts) FROM ( SELECT ts FROM measurements WHERE ts >= ?1 "
    "UNION ALL SELECT ts FROM measurements_1m WHERE ts >= ?1 )";

constexpr const char* kAllSinceSql =
    "SELECT ts, latency_ms, jitter_ms, loss_pct FROM measurements_1m WHERE ts >= ?1 "
    "UNION ALL SELECT ts, latency_ms, jitter_ms, loss_pct FROM measurements WHERE ts >= ?1 "
    "ORDER BY ts ASC";

constexpr const char* kBucketSql =
    "SELECT MIN(ts), AVG(latency_ms), AVG(jitter_ms), AVG(loss_pct) FROM ( "
    "SELECT ts, latency_ms, jitter_ms, loss_pct FROM measurements_1m WHERE ts >= ?1 "
    "UNION ALL SELECT ts, latency_ms, jitter_ms, loss_pct FROM measurements WHERE ts >= ?1 ) "
    "GROUP BY (ts - ?2) / ?3 ORDER BY MIN(ts) ASC";

constexpr const char* kBetweenSql =
    "SELECT ts, latency_ms, jitter_ms, loss_pct FROM measurements_1m WHERE ts >= ?1 AND ts <= ?2 "
    "UNION ALL SELECT ts, latency_ms, jitter_ms, loss_pct FROM measurements WHERE ts >= ?1 AND ts <= ?2 "
    "ORDER BY ts ASC";

// Times are unsigned on the wire; a negative stored time would wrap into a
// date in the far future, so it makes the row undecodable instead.
StoreResult<model::Measurement> decode_row(const Stmt& s) {
  auto ts = s.get_i64(0);
  if (!ts.ok()) return util::err(ts.error());
  if (*ts < 0) return util::err(StoreError::sqlite(20 /* SQLITE_MISMATCH */,
                                                   "column 0: negative time " + std::to_string(*ts)));
  auto lat = s.get_f32(1);
  if (!lat.ok()) return util::err(lat.error());
  auto jit = s.get_f32(2);
  if (!jit.ok()) return util::err(jit.error());
  auto loss = s.get_f32(3);
  if (!loss.ok()) return util::err(loss.error());
  return model::Measurement{static_cast<uint64_t>(*ts), *lat, *jit, *loss};
}

// Binds an unsigned time, saturating at the largest signed value SQLite holds.
int64_t as_sql_int(uint64_t v) {
  constexpr auto max = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  return static_cast<int64_t>(v > max ? max : v);
}

}  // namespace

uint64_t window_start(uint64_t now_ms, uint64_t window_ms) {
  return now_ms < window_ms ? 0 : now_ms - window_ms;
}

int64_t bucket_width(int64_t earliest, int64_t latest, uint32_t max_points) {
  const int64_t spread = latest > earliest ? latest - earliest : 0;
  return spread / static_cast<int64_t>(max_points) + 1;
}

StoreResult<std::vector<model::Measurement>> recent_measurements(Store& store, uint64_t window_ms,
                                                                 uint32_t max_points, uint64_t now_ms) {
  Db& db = store.db();
  const int64_t since = as_sql_int(window_start(now_ms, window_ms));

  auto count = db.prepare(kCountSql);
  if (!count.ok()) return util::err(count.error());
  count->bind_int(1, since);
  if (count->bind_error()) return util::err(*count->bind_error());
  auto row = count->step();
  if (!row.ok()) return util::err(row.error());
  if (!*row) return util::err(StoreError::sqlite(1 /* SQLITE_ERROR */, "count query returned no row"));
  if (count->is_null(1) || count->is_null(2)) return std::vector<model::Measurement>{};
  auto n = count->get_i64(0);
  auto earliest = count->get_i64(1);
  auto latest = count->get_i64(2);
  if (!n.ok()) return util::err(n.error());
  if (!earliest.ok()) return util::err(earliest.error());
  if (!latest.ok()) return util::err(latest.error());

  if (max_points == 0 || *n <= static_cast<int64_t>(max_points)) {
    auto all = db.prepare(kAllSinceSql);
    if (!all.ok()) return util::err(all.error());
    all->bind_int(1, since);
    return collect_rows<model::Measurement>(*all, kLabel, decode_row);
  }

  auto buckets = db.prepare(kBucketSql);
  if (!buckets.ok()) return util::err(buckets.error());
  buckets->bind_int(1, since).bind_int(2, *earliest).bind_int(3, bucket_width(*earliest, *latest, max_points));
  return collect_rows<model::Measurement>(*buckets, kLabel, decode_row);
}

StoreResult<std::vector<model::Measurement>> measurements_between(Store& store, uint64_t from_ms,
                                                                  uint64_t to_ms) {
  auto stmt = store.db().prepare(kBetweenSql);
  if (!stmt.ok()) return util::err(stmt.error());
  stmt->bind_int(1, as_sql_int(from_ms)).bind_int(2, as_sql_int(to_ms));
  return collect_rows<model::Measurement>(*stmt, kLabel, decode_row);
}

std::vector<model::Measurement> downsample_measurements(const std::vector<model::Measurement>& samples,
                                                        size_t chunk_size) {
  std::vector<model::Measurement> out;
  if (chunk_size == 0) chunk_size = 1;
  out.reserve(samples.size() / chunk_size + 1);
  for (size_t start = 0; start < samples.size(); start += chunk_size) {
    const size_t n = std::min(chunk_size, samples.size() - start);
    float lat = 0.0f, jit = 0.0f, loss = 0.0f;
    for (size_t i = start; i < start + n; ++i) {
      lat += samples[i].latency_ms;
      jit += samples[i].jitter_ms;
      // NaN compares false and is passed over.
      if (samples[i].loss_pct > loss) loss = samples[i].loss_pct;
    }
    const float count = static_cast<float>(n);
    out.push_back({samples[start + n / 2].ts, lat / count, jit / count, loss});
  }
  return out;
}

}  // namespace store
