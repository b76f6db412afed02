/*
 * Reads stored samples for a time range, either row by row or averaged into time buckets.
 * recent_measurements finds the span of the rows, then counts them only as far as needed: a window
 * that fits goes to measurements_between, a larger one is averaged, from single rows when buckets
 * are narrow and through sums_by when they are wide. Its statements need one hold of the store, or
 * span, count and rows could disagree.
 */
#include "store/measurements.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include "store/db.h"
#include "store/sample_rows.h"
#include "store/sample_sums.h"
#include "store/sample_weight.h"
#include "store/store.h"

namespace zr::store {

namespace {

constexpr const char* kLabel = "measurement";

// The window's first and last time: four index probes.
constexpr const char* kSpanSql =
    "SELECT MIN(t), MAX(t) FROM ( "
    "SELECT MIN(ts) AS t FROM measurements WHERE ts >= ?1 AND ts <= ?2 "
    "UNION ALL SELECT MAX(ts) FROM measurements WHERE ts >= ?1 AND ts <= ?2 "
    "UNION ALL SELECT MIN(ts) FROM measurements_1m WHERE ts >= ?1 AND ts <= ?2 "
    "UNION ALL SELECT MAX(ts) FROM measurements_1m WHERE ts >= ?1 AND ts <= ?2 )";

// The number of rows in the window, counted up to ?3: only whether it
// exceeds max_points matters.
constexpr const char* kCountUpToSql =
    "SELECT COUNT(*) FROM ( SELECT ts FROM measurements WHERE ts >= ?1 AND ts <= ?2 "
    "UNION ALL SELECT ts FROM measurements_1m WHERE ts >= ?1 AND ts <= ?2 LIMIT ?3 )";

// Buckets at least this wide add up the sums of the whole chunks inside
// them: each holds two whole chunks or more, so the rows read one by one at
// their edges are at most about half of theirs, and far fewer for a long
// window. Narrower buckets read every row.
constexpr int64_t kMinSummedWidth = 3 * kChunkMs;

// Binds an unsigned time, saturating at the largest signed value SQLite holds.
int64_t as_sql_int(uint64_t v) {
  // Without the clamp, the largest unsigned value would become -1, and as an upper bound it would
  // shut out every row from time 0 on.
  constexpr auto max = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  return static_cast<int64_t>(v > max ? max : v);
}

model::Measurement point_of(uint64_t ts, const SampleSums& sums) {
  return model::Measurement{ts, sums.avg_latency(), sums.avg_jitter(), sums.avg_loss()};
}

// The buckets of `width` from `earliest`, every row read.
StoreResult<std::vector<model::Measurement>> buckets_of_rows(Db& db, int64_t earliest,
                                                             int64_t latest, int64_t width) {
  std::vector<model::Measurement> out;
  std::optional<int64_t> bucket;
  uint64_t first = 0;
  SampleSums sums;
  auto read = for_each_row(db, earliest, latest, RowRead{.label = kLabel},
                           [&](SampleRow&& r, int64_t weight) {
                             // Buckets are counted from the earliest row: with earliest 1000 and
                             // width 500, time 1499 falls in bucket 0 and 1500 in bucket 1. Rows
                             // have to come in time order, or one bucket would be split into
                             // several points.
                             const int64_t b = (static_cast<int64_t>(r.m.ts) - earliest) / width;
                             if (bucket != b) {
                               if (bucket) out.push_back(point_of(first, sums));
                               bucket = b;
                               first = r.m.ts;
                               sums = SampleSums{};
                             }
                             sums.add(r.m, weight);
                           });
  if (!read.ok()) return util::err(read.error());
  // A bucket is emitted when a row of another one arrives, so the last is emitted here; with no
  // rows there is none.
  if (bucket) out.push_back(point_of(first, sums));
  return out;
}

}  // namespace

uint64_t window_start(uint64_t now_ms, uint64_t window_ms) {
  // Unsigned subtraction would wrap to a huge time if the window were longer than now.
  return now_ms < window_ms ? 0 : now_ms - window_ms;
}

int64_t bucket_width(int64_t earliest, int64_t latest, uint32_t max_points) {
  const int64_t spread = latest > earliest ? latest - earliest : 0;
  // For 0 to 1000 and 10 points the width is 101, which puts time 1000 in bucket 9, the tenth;
  // width 100 would need an eleventh. The added 1 also keeps the width above 0 when the spread is
  // smaller than max_points.
  return spread / static_cast<int64_t>(max_points) + 1;
}

StoreResult<std::vector<model::Measurement>> recent_measurements(Store& store, uint64_t window_ms,
                                                                 uint32_t max_points, uint64_t now_ms) {
  Db& db = store.db();
  const int64_t since = as_sql_int(window_start(now_ms, window_ms));
  const int64_t now = as_sql_int(now_ms);

  auto span = db.prepare(kSpanSql);
  if (!span.ok()) return util::err(span.error());
  span->bind_int(1, since).bind_int(2, now);
  if (span->bind_error()) return util::err(*span->bind_error());
  auto row = span->step();
  if (!row.ok()) return util::err(row.error());
  if (!*row) return util::err(StoreError::sqlite(1 /* SQLITE_ERROR */, "count query returned no row"));
  // An aggregate returns a row even over nothing, so an empty window shows as NULL, not as a
  // missing row.
  if (span->is_null(0) || span->is_null(1)) return std::vector<model::Measurement>{};
  auto earliest = span->get_i64(0);
  auto latest = span->get_i64(1);
  if (!earliest.ok()) return util::err(earliest.error());
  if (!latest.ok()) return util::err(latest.error());

  bool above_max = false;
  // With 0, above_max stays false, so bucket_width is not reached with a zero divisor.
  if (max_points != 0) {
    auto count = db.prepare(kCountUpToSql);
    if (!count.ok()) return util::err(count.error());
    // One row past the limit settles the question: for 100 points, counting stops at 101.
    count->bind_int(1, since).bind_int(2, now).bind_int(3, static_cast<int64_t>(max_points) + 1);
    if (count->bind_error()) return util::err(*count->bind_error());
    auto counted = count->step();
    if (!counted.ok()) return util::err(counted.error());
    if (!*counted) return util::err(StoreError::sqlite(1 /* SQLITE_ERROR */, "count query returned no row"));
    auto n = count->get_i64(0);
    if (!n.ok()) return util::err(n.error());
    above_max = *n > static_cast<int64_t>(max_points);
  }
  if (!above_max)
    return measurements_between(store, static_cast<uint64_t>(since), static_cast<uint64_t>(now));

  // The width comes from the span of the rows found, not the window asked for, so a long window
  // with little history still gets fine buckets.
  const int64_t width = bucket_width(*earliest, *latest, max_points);
  if (width < kMinSummedWidth) return buckets_of_rows(db, *earliest, *latest, width);
  auto groups = sums_by(db, *earliest, *latest, *earliest, width, false);
  if (!groups.ok()) return util::err(groups.error());
  std::vector<model::Measurement> out;
  out.reserve(groups->size());
  for (const SumsGroup& g : *groups) {
    // A group without samples has nothing to average, and a negative time would wrap in the
    // unsigned cast.
    if (g.sums.samples > 0 && g.first_ts >= 0)
      out.push_back(point_of(static_cast<uint64_t>(g.first_ts), g.sums));
  }
  return out;
}

StoreResult<std::vector<WeightedSample>> weighted_between(Store& store, uint64_t from_ms,
                                                          uint64_t to_ms) {
  std::vector<WeightedSample> out;
  auto read = for_each_row(store.db(), as_sql_int(from_ms), as_sql_int(to_ms),
                           RowRead{.label = kLabel}, [&](SampleRow&& r, int64_t weight) {
                             out.push_back({r.m, weight});
                           });
  if (!read.ok()) return util::err(read.error());
  return out;
}

StoreResult<std::vector<model::Measurement>> measurements_between(Store& store, uint64_t from_ms,
                                                                  uint64_t to_ms) {
  std::vector<model::Measurement> out;
  // The weight is dropped here, so a caller that goes on to average needs weighted_between.
  auto read =
      for_each_row(store.db(), as_sql_int(from_ms), as_sql_int(to_ms), RowRead{.label = kLabel},
                   [&](SampleRow&& r, int64_t) { out.push_back(r.m); });
  if (!read.ok()) return util::err(read.error());
  return out;
}

std::vector<model::Measurement> downsample_measurements(const std::vector<WeightedSample>& samples,
                                                        size_t chunk_size) {
  // The total fixes the chunk sizes in advance and must match the number of samples passed on: 5
  // samples in chunks of 2 give 2, 2 and 1, timed by their second, second and only sample.
  return downsample_each(samples.size(), chunk_size, [&](auto&& f) {
    for (const WeightedSample& s : samples) f(s);
  });
}

}  // namespace zr::store
