#include "store/measurements.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "store/db.h"
#include "store/raw_chunks.h"
#include "store/rows.h"
#include "store/sample_hours.h"
#include "store/store.h"

namespace zr::store {

namespace {

constexpr const char* kLabel = "measurement";

// The window's first and last time: four index probes. Together with
// kCountUpToSql this replaces one COUNT, MIN and MAX over the pooled rows,
// which walks every row of the window (a day of raw samples takes longer
// than the whole answer should).
constexpr const char* kSpanSql =
    "SELECT MIN(t), MAX(t) FROM ( SELECT MIN(ts) AS t FROM measurements WHERE ts >= ?1 "
    "UNION ALL SELECT MAX(ts) FROM measurements WHERE ts >= ?1 "
    "UNION ALL SELECT MIN(ts) FROM measurements_1m WHERE ts >= ?1 "
    "UNION ALL SELECT MAX(ts) FROM measurements_1m WHERE ts >= ?1 )";

// The number of rows in the window, counted up to ?2: only whether it
// exceeds max_points matters.
constexpr const char* kCountUpToSql =
    "SELECT COUNT(*) FROM ( SELECT ts FROM measurements WHERE ts >= ?1 "
    "UNION ALL SELECT ts FROM measurements_1m WHERE ts >= ?1 LIMIT ?2 )";

constexpr const char* kAllSinceSql =
    "SELECT ts, latency_ms, jitter_ms, loss_pct FROM measurements_1m WHERE ts >= ?1 "
    "UNION ALL SELECT ts, latency_ms, jitter_ms, loss_pct FROM measurements WHERE ts >= ?1 "
    "ORDER BY ts ASC";

// A latency of 0 is a sample without a reply (its window held none): the
// latency averages count only the samples with one, and a bucket without
// any has latency 0 again. Jitter and loss average over every sample.
// Stored latencies are a round trip or 0, never below, so the sums below
// take TOTAL(latency_ms) over every row (a row without a reply adds 0) and
// count the rows with a reply apart: a CASE per row in the sum costs a
// fifth more time on a long window.
constexpr const char* kBucketSql =
    "SELECT MIN(ts), COALESCE(AVG(CASE WHEN latency_ms > 0 THEN latency_ms END), 0), AVG(jitter_ms), "
    "AVG(loss_pct) FROM ( "
    "SELECT ts, latency_ms, jitter_ms, loss_pct FROM measurements_1m WHERE ts >= ?1 "
    "UNION ALL SELECT ts, latency_ms, jitter_ms, loss_pct FROM measurements WHERE ts >= ?1 ) "
    "GROUP BY (ts - ?2) / ?3 ORDER BY MIN(ts) ASC";

// One bucket [?1, ?2) of kBucketSql, one row per table (their sums add up
// to the bucket's). Grouping a long window sorts every row in it;
// aggregating bucket by bucket walks the time indexes instead, and per table
// without pooling the rows first. TOTAL and COUNT add up as AVG does (text
// as its numeric value; the columns are never NULL).
#define ZR_BUCKET_SUMS                                                                                    \
  "SELECT MIN(ts), TOTAL(latency_ms), TOTAL(jitter_ms), TOTAL(loss_pct), " \
  "COUNT(*), COUNT(CASE WHEN latency_ms > 0 THEN 1 END) "
constexpr const char* kOneBucketSql =
    ZR_BUCKET_SUMS "FROM measurements_1m WHERE ts >= ?1 AND ts < ?2 "
    "UNION ALL " ZR_BUCKET_SUMS "FROM measurements WHERE ts >= ?1 AND ts < ?2";

// One bucket [?1, ?2) whose whole chunks [?3, ?4) are added from RawChunks:
// its minute rows, and the raw rows of the chunks its edges cut.
constexpr const char* kBucketEdgesSql =
    ZR_BUCKET_SUMS "FROM measurements_1m WHERE ts >= ?1 AND ts < ?2 "
    "UNION ALL " ZR_BUCKET_SUMS "FROM measurements WHERE ts >= ?1 AND ts < ?3 "
    "UNION ALL " ZR_BUCKET_SUMS "FROM measurements WHERE ts >= ?4 AND ts < ?2";
#undef ZR_BUCKET_SUMS

// Buckets at least this wide are added up from kept chunk sums: each holds
// two whole chunks or more, so the rows read at its edges are at most about
// half of its rows, and far fewer for a long window.
constexpr int64_t kMinChunkedWidth = 3 * RawChunks::kChunkMs;

// Hours of chunk sums kept beyond those the last request used: a day of raw
// samples and its edges (about 12 KiB an hour).
constexpr size_t kMaxKeptHours = 26;

// Up to this many buckets the window is averaged one bucket per statement;
// beyond it (a client asking for very many points) one GROUP BY costs less
// than the statements for the empty buckets.
constexpr int64_t kMaxBucketStatements = 2'000;

constexpr const char* kBetweenSql =
    "SELECT ts, latency_ms, jitter_ms, loss_pct FROM measurements_1m WHERE ts >= ?1 AND ts <= ?2 "
    "UNION ALL SELECT ts, latency_ms, jitter_ms, loss_pct FROM measurements WHERE ts >= ?1 AND ts <= ?2 "
    "ORDER BY ts ASC";

// kBetweenSql with the end left out, and both alone on the raw table: the
// same rows in the same order when the stretch holds no minute rows.
constexpr const char* kBetweenBeforeSql =
    "SELECT ts, latency_ms, jitter_ms, loss_pct FROM measurements_1m WHERE ts >= ?1 AND ts < ?2 "
    "UNION ALL SELECT ts, latency_ms, jitter_ms, loss_pct FROM measurements WHERE ts >= ?1 AND ts < ?2 "
    "ORDER BY ts ASC";
constexpr const char* kRawBetweenSql =
    "SELECT ts, latency_ms, jitter_ms, loss_pct FROM measurements WHERE ts >= ?1 AND ts <= ?2 ORDER BY ts ASC";
constexpr const char* kRawBeforeSql =
    "SELECT ts, latency_ms, jitter_ms, loss_pct FROM measurements WHERE ts >= ?1 AND ts < ?2 ORDER BY ts ASC";
constexpr const char* kAnyMinuteBetweenSql = "SELECT 1 FROM measurements_1m WHERE ts >= ?1 AND ts <= ?2 LIMIT 1";
constexpr const char* kAnyMinuteBeforeSql = "SELECT 1 FROM measurements_1m WHERE ts >= ?1 AND ts < ?2 LIMIT 1";

// The hours a kept read looks at, back from the one it ends in: hours
// before them are read afresh each time (an open session that started long
// ago would otherwise cost a look-up per hour of its life).
constexpr int64_t kMaxKeptHoursBack = 48;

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

// The sums of one bucket, added up from the rows of kOneBucketSql (or of
// kBucketEdgesSql and kept chunks): the minute rows' TOTALs, and apart from
// them the raw rows', added last as the two rows of kOneBucketSql are. The
// raw total then depends on the order of its parts only through double
// rounding, and not at all while its additions are exact: for stored float
// samples that holds unless a bucket's raw total is about 2^30 times its
// smallest non-zero value or more.
struct BucketSums {
  struct Totals {
    double latency = 0, jitter = 0, loss = 0;  // latency: of the rows with a reply
    int64_t replied = 0;
  };
  int64_t count = 0;
  int64_t first_ts = 0;
  Totals minute, raw;
  std::optional<StoreError> bad;

  StoreResult<void> add(const Stmt& s, Totals& into) {
    auto count_here = s.get_i64(4);
    if (!count_here.ok()) return util::err(count_here.error());
    if (*count_here <= 0) return {};
    auto ts = s.get_i64(0);
    if (!ts.ok()) return util::err(ts.error());
    double totals[3];
    for (int i = 0; i < 3; ++i) {
      auto total = s.get_f64(1 + i);
      if (!total.ok()) return util::err(total.error());
      totals[i] = *total;
    }
    auto replied = s.get_i64(5);
    if (!replied.ok()) return util::err(replied.error());
    first_ts = count == 0 ? *ts : std::min(first_ts, *ts);
    count += *count_here;
    into.replied += *replied;
    into.latency += totals[0];
    into.jitter += totals[1];
    into.loss += totals[2];
    return {};
  }

  void add(int64_t chunk_start, const RawChunks::Chunk& c) {
    const int64_t ts = chunk_start + c.first_offset;
    first_ts = count == 0 ? ts : std::min(first_ts, ts);
    count += c.count;
    raw.replied += c.replied;
    raw.latency += c.latency;
    raw.jitter += c.jitter;
    raw.loss += c.loss;
  }

  // Adds every row of `stmt`, run to its end: the first row is the minute
  // rows', the others raw rows'. A row that does not read spoils the bucket
  // (`bad`); a failing step is returned.
  StoreResult<void> add_all(Stmt& stmt) {
    for (bool first = true;; first = false) {
      auto row = stmt.step();
      if (!row.ok()) return util::err(row.error());
      if (!*row) return {};
      if (auto added = add(stmt, first ? minute : raw); !added.ok() && !bad) bad = added.error();
    }
  }

  // Appends the bucket's point to `out`: none when empty, logged when bad.
  void put(std::vector<model::Measurement>& out) const {
    if (bad) {
      log_undecodable(kLabel, *bad);
    } else if (count > 0) {
      if (auto p = ok_or_log(kLabel, point())) out.push_back(*p);
    }
  }

  // The point kBucketSql gives for this bucket.
  StoreResult<model::Measurement> point() const {
    if (first_ts < 0) return util::err(StoreError::sqlite(20 /* SQLITE_MISMATCH */,
                                                          "column 0: negative time " + std::to_string(first_ts)));
    const auto n = static_cast<double>(count);
    const int64_t replied = minute.replied + raw.replied;
    const float latency =
        replied > 0 ? static_cast<float>((minute.latency + raw.latency) / static_cast<double>(replied)) : 0.0f;
    return model::Measurement{static_cast<uint64_t>(first_ts), latency,
                              static_cast<float>((minute.jitter + raw.jitter) / n),
                              static_cast<float>((minute.loss + raw.loss) / n)};
  }
};

// The buckets of `width` ms from `earliest` to `latest`, one statement each,
// in time order; empty buckets give no point. A bucket that does not read is
// logged and skipped; a failing step is logged and ends the list.
StoreResult<std::vector<model::Measurement>> bucket_by_bucket(Db& db, int64_t earliest, int64_t latest,
                                                              int64_t width) {
  auto stmt = db.prepare(kOneBucketSql);
  if (!stmt.ok()) return util::err(stmt.error());
  std::vector<model::Measurement> out;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  for (int64_t lo = earliest; lo <= latest;) {
    const int64_t hi = lo > kMax - width ? kMax : lo + width;
    stmt->reset();
    stmt->bind_int(1, lo).bind_int(2, hi);
    if (stmt->bind_error()) return util::err(*stmt->bind_error());
    BucketSums sums;
    if (auto added = sums.add_all(*stmt); !added.ok()) {
      log_undecodable(kLabel, added.error());
      return out;
    }
    sums.put(out);
    if (hi == kMax) break;
    lo = hi;
  }
  return out;
}

// The same buckets as bucket_by_bucket, each added up from the kept sums
// of the whole chunks inside it (RawChunks), the raw rows of the chunks its
// edges cut, and its minute rows; the same points (see BucketSums). A
// bucket with a chunk that did not add up is read by kOneBucketSql.
// `latest` < 2^62.
StoreResult<std::vector<model::Measurement>> bucket_by_chunks(Store& store, int64_t earliest, int64_t latest,
                                                              int64_t width) {
  Db& db = store.db();
  auto edges = db.prepare(kBucketEdgesSql);
  if (!edges.ok()) return util::err(edges.error());
  auto direct = db.prepare(kOneBucketSql);
  if (!direct.ok()) return util::err(direct.error());
  const SampleVersions& versions = store.sample_versions();
  auto& chunks = store.memo<RawChunks>();
  chunks.begin_request(versions);

  constexpr int64_t C = RawChunks::kChunkMs;
  std::vector<model::Measurement> out;
  for (int64_t lo = earliest; lo <= latest; lo += width) {
    const int64_t hi = lo + width;
    // Whole chunks [a, b); none when the bucket holds no whole chunk.
    int64_t a = (lo + C - 1) / C * C, b = hi / C * C;
    if (a >= b) a = b = hi;
    BucketSums sums;
    bool readable = true;
    auto kept = chunks.for_each(db, versions, a, b, [&](int64_t start, const RawChunks::Chunk& c) {
      if (!c.readable()) readable = false;
      if (readable) sums.add(start, c);
    });
    if (!kept.ok()) return util::err(kept.error());
    Stmt& stmt = readable ? *edges : *direct;
    if (!readable) sums = BucketSums{};
    stmt.reset();
    stmt.bind_int(1, lo).bind_int(2, hi);
    if (readable) stmt.bind_int(3, a).bind_int(4, b);
    if (stmt.bind_error()) return util::err(*stmt.bind_error());
    if (auto added = sums.add_all(stmt); !added.ok()) {
      log_undecodable(kLabel, added.error());
      break;
    }
    sums.put(out);
  }
  chunks.end_request(kMaxKeptHours);
  return out;
}

// Binds an unsigned time, saturating at the largest signed value SQLite holds.
int64_t as_sql_int(uint64_t v) {
  constexpr auto max = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  return static_cast<int64_t>(v > max ? max : v);
}

// Appends the samples from `from` to `to` (included or not) to `out` as
// kBetweenSql lists them, and returns true; false after a failing step,
// logged as collect_rows logs it, which ends the list there.
StoreResult<bool> append_stretch(Db& db, int64_t from, int64_t to, bool to_included,
                                 std::vector<model::Measurement>& out) {
  // When the look for minute rows fails, both tables are read.
  bool minutes = true;
  if (auto any = db.prepare(to_included ? kAnyMinuteBetweenSql : kAnyMinuteBeforeSql); any.ok()) {
    any->bind_int(1, from).bind_int(2, to);
    if (auto found = any->step(); found.ok()) minutes = *found;
  }
  const char* sql = minutes ? (to_included ? kBetweenSql : kBetweenBeforeSql)
                            : (to_included ? kRawBetweenSql : kRawBeforeSql);
  auto stmt = db.prepare(sql);
  if (!stmt.ok()) return util::err(stmt.error());
  stmt->bind_int(1, from).bind_int(2, to);
  if (stmt->bind_error()) return util::err(*stmt->bind_error());
  for (;;) {
    auto stepped = stmt->step();
    if (!stepped.ok()) {
      log_undecodable(kLabel, stepped.error());
      return false;
    }
    if (!*stepped) return true;
    if (auto row = ok_or_log<model::Measurement>(kLabel, decode_row(*stmt))) out.push_back(*row);
  }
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

  auto span = db.prepare(kSpanSql);
  if (!span.ok()) return util::err(span.error());
  span->bind_int(1, since);
  if (span->bind_error()) return util::err(*span->bind_error());
  auto row = span->step();
  if (!row.ok()) return util::err(row.error());
  if (!*row) return util::err(StoreError::sqlite(1 /* SQLITE_ERROR */, "count query returned no row"));
  if (span->is_null(0) || span->is_null(1)) return std::vector<model::Measurement>{};
  auto earliest = span->get_i64(0);
  auto latest = span->get_i64(1);
  if (!earliest.ok()) return util::err(earliest.error());
  if (!latest.ok()) return util::err(latest.error());

  bool above_max = false;
  if (max_points != 0) {
    auto count = db.prepare(kCountUpToSql);
    if (!count.ok()) return util::err(count.error());
    count->bind_int(1, since).bind_int(2, static_cast<int64_t>(max_points) + 1);
    if (count->bind_error()) return util::err(*count->bind_error());
    auto counted = count->step();
    if (!counted.ok()) return util::err(counted.error());
    if (!*counted) return util::err(StoreError::sqlite(1 /* SQLITE_ERROR */, "count query returned no row"));
    auto n = count->get_i64(0);
    if (!n.ok()) return util::err(n.error());
    above_max = *n > static_cast<int64_t>(max_points);
  }

  if (!above_max) {
    auto all = db.prepare(kAllSinceSql);
    if (!all.ok()) return util::err(all.error());
    all->bind_int(1, since);
    return collect_rows<model::Measurement>(*all, kLabel, decode_row);
  }

  const int64_t width = bucket_width(*earliest, *latest, max_points);
  if ((*latest - *earliest) / width < kMaxBucketStatements) {
    if (width >= kMinChunkedWidth && *latest < (int64_t{1} << 62)) {
      // The kept chunk sums are only as good as the versions they are kept by.
      (void)store.samples_unchanged_elsewhere();
      return bucket_by_chunks(store, *earliest, *latest, width);
    }
    return bucket_by_bucket(db, *earliest, *latest, width);
  }
  auto buckets = db.prepare(kBucketSql);
  if (!buckets.ok()) return util::err(buckets.error());
  buckets->bind_int(1, since).bind_int(2, *earliest).bind_int(3, width);
  return collect_rows<model::Measurement>(*buckets, kLabel, decode_row);
}

StoreResult<void> reread_changed_chunks(Store& store) {
  // The kept chunk sums are only as good as the versions they are kept by.
  (void)store.samples_unchanged_elsewhere();
  return store.memo<RawChunks>().reread_changed(store.db(), store.sample_versions());
}

StoreResult<std::vector<model::Measurement>> measurements_between(Store& store, uint64_t from_ms,
                                                                  uint64_t to_ms) {
  auto stmt = store.db().prepare(kBetweenSql);
  if (!stmt.ok()) return util::err(stmt.error());
  stmt->bind_int(1, as_sql_int(from_ms)).bind_int(2, as_sql_int(to_ms));
  return collect_rows<model::Measurement>(*stmt, kLabel, decode_row);
}

std::vector<model::Measurement> SampleList::to_vector() const {
  std::vector<model::Measurement> out;
  out.reserve(size_);
  for_each([&](const model::Measurement& m) { out.push_back(m); });
  return out;
}

StoreResult<SampleList> measurements_between_kept(Store& store, uint64_t from_ms, uint64_t to_ms, SpanEnd end) {
  constexpr int64_t H = SampleVersions::kHourMs;
  const int64_t from = as_sql_int(from_ms), to = as_sql_int(to_ms);
  Db& db = store.db();
  // The kept hours are only as good as the versions they are kept by.
  (void)store.samples_unchanged_elsewhere();
  const SampleVersions& versions = store.sample_versions();
  auto& kept = store.memo<SampleHours>();
  kept.begin_request();

  // The hours from the span's start to the hour `to` falls in, found kept
  // or not. That last hour is stamped up to `to` when the span's end stays
  // where it is: the samples the service appends after an ended session, in
  // the hour it ended in, leave it kept. When the end grows, it is kept up
  // to its latest sample and only the samples appended since are read.
  struct Hour {
    int64_t start;
    SampleHours::Span span;
    SampleVersions::Stamp stamp;
    const SampleHours::Hour* kept;  // stays: keep() forgets only hours this request did not use
    bool growing = false;
  };
  std::vector<Hour> hours;
  size_t kept_samples = 0;
  int64_t kept_ms = 0;
  if (from <= to) {
    const int64_t last = SampleVersions::hour_of(to);
    const int64_t first = std::max(SampleVersions::hour_of(from), last - kMaxKeptHoursBack * H);
    // Stepped by count: a time near the largest integer has no next hour.
    for (int64_t hour = first, n = (last - first) / H; n >= 0; hour += n > 0 ? H : 0, --n) {
      SampleHours::Span span{std::max(from, hour), to - hour < H ? to : hour + (H - 1)};
      const bool growing = end == SpanEnd::growing && span.until == to && to - hour < H - 1;
      const SampleVersions::Stamp stamp = versions.stamp_until(hour, span.until);
      const SampleHours::Hour* k =
          growing ? kept.find_growing(hour, span.from, to, versions) : kept.find(hour, span, stamp);
      if (k != nullptr) {
        kept_samples += k->size();
        if (growing) span.until = SampleHours::growing_until(*k);
        kept_ms += span.until + 1 - span.from;
      }
      hours.push_back({hour, span, stamp, k, growing});
    }
  }
  // Room for a stretch read afresh, as dense as the kept hours: a list of
  // tens of thousands of samples grown by doubling is copied a few times,
  // and every new block of it costs page faults.
  auto room_for = [&](int64_t ms) -> size_t {
    if (kept_ms == 0 || ms <= 0) return 0;
    return static_cast<size_t>(static_cast<double>(kept_samples) / static_cast<double>(kept_ms) *
                               static_cast<double>(ms) * 1.1) + 64;
  };

  SampleList list;
  int64_t unread = from;   // the samples from here on are not in `list` yet
  size_t next_unkept = 0;  // the first hour not kept that is not read yet
  // Reads up to `end` into a piece of its own and keeps the hours not kept
  // from what it read. False after a failing step: the list ends there.
  auto read_to = [&](int64_t end, bool end_included, size_t unkept_end) -> StoreResult<bool> {
    SampleList::Piece piece;
    piece.read.reserve(room_for(end - unread));
    auto complete = append_stretch(db, unread, end, end_included, piece.read);
    if (!complete.ok()) return complete;
    list.size_ += piece.read.size();
    list.pieces_.push_back(std::move(piece));
    const std::vector<model::Measurement>& read = list.pieces_.back().read;
    if (!*complete) return false;
    const auto by_time = [](const model::Measurement& m, uint64_t t) { return m.ts < t; };
    auto at = read.begin();
    for (; next_unkept < unkept_end; ++next_unkept) {
      const Hour& u = hours[next_unkept];
      if (u.kept != nullptr) continue;
      auto begin = std::lower_bound(at, read.end(), static_cast<uint64_t>(u.span.from), by_time);
      at = std::lower_bound(begin, read.end(), static_cast<uint64_t>(u.start) + H, by_time);
      if (u.growing) {
        kept.keep_growing(u.start, u.span.from, versions, std::to_address(begin), std::to_address(at));
      } else {
        kept.keep(u.start, u.span, u.stamp, std::to_address(begin), std::to_address(at));
      }
    }
    unread = end;
    return true;
  };

  bool read_all = false;  // a kept hour ended at `to`
  for (size_t i = 0; i < hours.size(); ++i) {
    const Hour& h = hours[i];
    if (h.kept == nullptr) continue;
    if (unread < h.span.from) {
      auto complete = read_to(h.span.from, false, i);
      if (!complete.ok()) return util::err(complete.error());
      if (!*complete) return list;
    }
    next_unkept = i + 1;
    list.pieces_.push_back({h.kept, {}});
    list.size_ += h.kept->size();
    read_all = h.span.until == to;
    if (!read_all) unread = h.span.until + 1;
  }
  if (!hours.empty() && hours.back().growing && hours.back().kept != nullptr) {
    // The samples appended since the kept ones join them in the kept hour:
    // its piece, already in the list, grows with it.
    const Hour& h = hours.back();
    SampleList::Piece piece;
    auto complete = append_stretch(db, h.span.until + 1, to, true, piece.read);
    if (!complete.ok()) return util::err(complete.error());
    list.size_ += piece.read.size();
    if (!*complete || !kept.grow(h.start, versions, piece.read.data(), piece.read.data() + piece.read.size())) {
      list.pieces_.push_back(std::move(piece));
    }
    return list;
  }
  if (!read_all) {
    auto complete = read_to(to, true, hours.size());
    if (!complete.ok()) return util::err(complete.error());
  }
  return list;
}

namespace {

// Thins the `total` samples that `for_each(f)` passes to `f` in order, as
// downsample_measurements says.
template <typename ForEach>
std::vector<model::Measurement> downsample(size_t total, size_t chunk_size, ForEach&& for_each) {
  std::vector<model::Measurement> out;
  if (chunk_size == 0) chunk_size = 1;
  out.reserve(total / chunk_size + 1);
  size_t start = 0, i = 0, n = std::min(chunk_size, total), replied = 0;
  float lat = 0.0f, jit = 0.0f, loss = 0.0f;
  uint64_t middle_ts = 0;
  for_each([&](const model::Measurement& m) {
    if (i - start == n / 2) middle_ts = m.ts;
    // A sample without a reply has latency 0: it counts in no latency.
    if (m.latency_ms > 0.0f) {
      lat += m.latency_ms;
      ++replied;
    }
    jit += m.jitter_ms;
    // NaN compares false and is passed over.
    if (m.loss_pct > loss) loss = m.loss_pct;
    if (++i - start < n) return;
    const float count = static_cast<float>(n);
    out.push_back({middle_ts, replied > 0 ? lat / static_cast<float>(replied) : 0.0f, jit / count, loss});
    start = i;
    n = std::min(chunk_size, total - start);
    replied = 0;
    lat = jit = loss = 0.0f;
  });
  return out;
}

}  // namespace

std::vector<model::Measurement> downsample_measurements(const std::vector<model::Measurement>& samples,
                                                        size_t chunk_size) {
  return downsample(samples.size(), chunk_size, [&](auto&& f) {
    for (const auto& m : samples) f(m);
  });
}

std::vector<model::Measurement> downsample_list(const SampleList& samples, size_t chunk_size) {
  return downsample(samples.size(), chunk_size, [&](auto&& f) { samples.for_each(f); });
}

}  // namespace zr::store
