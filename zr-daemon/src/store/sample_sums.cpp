#include "store/sample_sums.h"

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "store/rows.h"
#include "store/sample_rows.h"

namespace zr::store {

namespace {

constexpr int64_t kHourMs = 3'600'000;

constexpr const char* kCreateSql =
    "CREATE TABLE IF NOT EXISTS sample_sums ("
    " chunk INTEGER NOT NULL,"
    " source INTEGER NOT NULL,"
    " net_name TEXT,"
    " net_kind INTEGER,"
    " samples INTEGER NOT NULL,"
    " first_ts INTEGER NOT NULL,"
    " last_ts INTEGER NOT NULL,"
    " weight_ms INTEGER NOT NULL,"
    " replied_ms INTEGER NOT NULL,"
    " latency REAL NOT NULL,"
    " jitter REAL NOT NULL,"
    " loss REAL NOT NULL);"
    // Ranges of chunks are read without the table.
    "CREATE INDEX IF NOT EXISTS idx_sample_sums_chunk ON sample_sums(chunk, source, net_name, "
    "net_kind, first_ts, last_ts, samples, weight_ms, replied_ms, latency, jitter, loss);"
    // The same sums added up by hour: what a report over days reads.
    "CREATE TABLE IF NOT EXISTS sample_hour_sums ("
    " hour INTEGER NOT NULL,"
    " source INTEGER NOT NULL,"
    " net_name TEXT,"
    " net_kind INTEGER,"
    " samples INTEGER NOT NULL,"
    " first_ts INTEGER NOT NULL,"
    " last_ts INTEGER NOT NULL,"
    " weight_ms INTEGER NOT NULL,"
    " replied_ms INTEGER NOT NULL,"
    " latency REAL NOT NULL,"
    " jitter REAL NOT NULL,"
    " loss REAL NOT NULL);"
    "CREATE INDEX IF NOT EXISTS idx_sample_hour_sums ON sample_hour_sums(hour, source, net_name, "
    "net_kind, first_ts, last_ts, samples, weight_ms, replied_ms, latency, jitter, loss);";

// The sums columns of either table, after a group and a network: added up
// over rows, and of one row; and the last millisecond of a chunk after its
// start.
#define ZR_SUMS                                                                    \
  "MIN(first_ts), SUM(samples), SUM(weight_ms), SUM(replied_ms), TOTAL(latency), " \
  "TOTAL(jitter), TOTAL(loss)"
#define ZR_ROW_SUMS "first_ts, samples, weight_ms, replied_ms, latency, jitter, loss"
#define ZR_CHUNK_END "9999"
static_assert(kChunkMs == 10'000);

constexpr const char* kInsertSql =
    "INSERT INTO sample_sums (chunk, source, net_name, net_kind, samples, first_ts, last_ts, "
    "weight_ms, replied_ms, latency, jitter, loss) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)";

// What a row of each table must hold to be read (sample_rows.h), counted
// against the sums.
constexpr const char* kReadableValues =
    "ts >= 0 AND typeof(ts) = 'integer' AND typeof(latency_ms) IN ('integer', 'real') AND "
    "typeof(jitter_ms) IN ('integer', 'real') AND typeof(loss_pct) IN ('integer', 'real')";

struct Key {
  int64_t chunk;
  int source;
  std::optional<std::string> net_name;
  std::optional<int32_t> net_kind;
  auto operator<=>(const Key&) const = default;
};

struct Acc {
  SampleSums sums;
  int64_t first_ts = std::numeric_limits<int64_t>::max();
  int64_t last_ts = std::numeric_limits<int64_t>::min();
  void add(const SampleRow& r, int64_t weight) {
    sums.add(r.m, weight);
    first_ts = std::min(first_ts, static_cast<int64_t>(r.m.ts));
    last_ts = std::max(last_ts, static_cast<int64_t>(r.m.ts));
  }
};

int source_of(const SampleRow& r) { return !r.raw ? 0 : r.network_readable ? 1 : 2; }

// The three numbers that must agree between a table and its sums.
struct Tally {
  double rows = 0;
  std::optional<int64_t> first, last;
  bool operator==(const Tally&) const = default;
};

StoreResult<Tally> tally(Db& db, const std::string& sql) {
  auto stmt = db.prepare(sql);
  if (!stmt.ok()) return util::err(stmt.error());
  auto row = stmt->step();
  if (!row.ok()) return util::err(row.error());
  Tally t;
  if (!*row) return t;
  t.rows = value_or(stmt->get_f64(0), 0.0);
  if (!stmt->is_null(1)) t.first = value_or(stmt->get_i64(1), -1);
  if (!stmt->is_null(2)) t.last = value_or(stmt->get_i64(2), -1);
  return t;
}

// Whether the sums add up to the rows they are made of, and the hours to
// the chunks, by count, first and last time.
StoreResult<bool> sums_agree(Db& db) {
  const std::string readable = kReadableValues;
  const std::string totals = "SELECT TOTAL(samples), MIN(first_ts), MAX(last_ts) FROM ";
  struct Pair {
    std::string rows, sums;
  } pairs[] = {
      // A range of times: walked along the covering time index, as every
      // read of samples is.
      {"SELECT COUNT(*), MIN(ts), MAX(ts) FROM measurements WHERE " + readable,
       totals + "sample_sums WHERE source <> 0"},
      {"SELECT COUNT(*), MIN(ts), MAX(ts) FROM measurements_1m WHERE " + readable,
       totals + "sample_sums WHERE source = 0"},
      {totals + "sample_sums", totals + "sample_hour_sums"},
  };
  for (const Pair& p : pairs) {
    auto rows = tally(db, p.rows);
    if (!rows.ok()) return util::err(rows.error());
    auto sums = tally(db, p.sums);
    if (!sums.ok()) return util::err(sums.error());
    if (!(*rows == *sums)) return false;
  }
  return true;
}

// The sums of every row, from nothing.
StoreResult<void> resum_all(Db& db) {
  if (auto r = db.exec("DELETE FROM sample_sums; DELETE FROM sample_hour_sums;"); !r.ok()) return r;
  // A time stored as anything but an integer of 0 or more is no row of the
  // sums. Ranges of times: walked along the time indexes.
  auto span = db.prepare(
      "SELECT MIN(t), MAX(t) FROM ("
      "SELECT ts AS t FROM measurements WHERE ts >= 0 AND typeof(ts) = 'integer' "
      "UNION ALL SELECT ts FROM measurements_1m WHERE ts >= 0 AND typeof(ts) = 'integer')");
  if (!span.ok()) return util::err(span.error());
  auto row = span->step();
  if (!row.ok()) return util::err(row.error());
  if (!*row || span->is_null(0)) return {};
  const int64_t first = std::max<int64_t>(0, value_or(span->get_i64(0), 0));
  const int64_t last = value_or(span->get_i64(1), 0);
  if (last < first || last > std::numeric_limits<int64_t>::max() - 2 * kHourMs) return {};
  return resum_chunks(db, chunk_of(first), chunk_of(last) + kChunkMs);
}

int64_t hour_of(int64_t ts) { return ts - ((ts % kHourMs) + kHourMs) % kHourMs; }

// Adds up again the hours from `from` to before `to` (whole hours) from
// their chunks.
StoreResult<void> resum_hours(Db& db, int64_t from, int64_t to) {
  if (from >= to) return {};
  auto gone = db.cached("DELETE FROM sample_hour_sums WHERE hour >= ?1 AND hour < ?2");
  if (!gone.ok()) return util::err(gone.error());
  (*gone)->bind_int(1, from).bind_int(2, to);
  if (auto r = (*gone)->run(); !r.ok()) return r;
  auto sum = db.cached(
      "INSERT INTO sample_hour_sums (hour, source, net_name, net_kind, first_ts, samples, "
      "weight_ms, "
      "replied_ms, latency, jitter, loss, last_ts) "
      "SELECT chunk / 3600000 * 3600000, source, net_name, net_kind, " ZR_SUMS
      ", MAX(last_ts) "
      "FROM sample_sums WHERE chunk >= ?1 AND chunk < ?2 GROUP BY 1, source, net_name, net_kind");
  if (!sum.ok()) return util::err(sum.error());
  (*sum)->bind_int(1, from).bind_int(2, to);
  return (*sum)->run();
}

using Groups =
    std::map<std::tuple<int64_t, int, std::optional<std::string>, std::optional<int32_t>>,
             SumsGroup>;

void add_group(Groups& out, SumsGroup&& g) {
  auto [it, fresh] = out.try_emplace({g.group, g.source, g.net_name, g.net_kind}, g);
  if (!fresh) {
    it->second.sums.add(g.sums);
    it->second.first_ts = std::min(it->second.first_ts, g.first_ts);
  }
}

// Adds the grouped rows of `stmt` (group, source, name, kind, ZR_SUMS) to
// `groups`; a row that does not read is passed over.
StoreResult<void> add_grouped(Stmt& stmt, bool by_network, Groups& groups) {
  if (stmt.bind_error()) return util::err(*stmt.bind_error());
  for (;;) {
    auto row = stmt.step();
    if (!row.ok()) return util::err(row.error());
    if (!*row) return {};
    auto grp = stmt.get_i64(0);
    auto source = stmt.get_i32(1);
    auto first = stmt.get_i64(4);
    auto samples = stmt.get_i64(5);
    auto weight = stmt.get_i64(6);
    auto replied = stmt.get_i64(7);
    auto latency = stmt.get_f64(8);
    auto jitter = stmt.get_f64(9);
    auto loss = stmt.get_f64(10);
    if (!grp.ok() || !source.ok() || !first.ok() || !samples.ok() || !weight.ok() ||
        !replied.ok() || !latency.ok() || !jitter.ok() || !loss.ok())
      continue;
    SumsGroup g;
    g.group = *grp;
    g.source = by_network ? *source : 1;
    if (by_network) {
      g.net_name = value_or(stmt.get_opt_text(2), std::nullopt);
      g.net_kind = value_or(stmt.get_opt_i32(3), std::nullopt);
    }
    g.first_ts = *first;
    g.sums = SampleSums{*samples, *weight, *replied, *latency, *jitter, *loss};
    add_group(groups, std::move(g));
  }
}

// sums_by over the chunks of from..to: whole chunks from their sums, the
// rest row by row.
StoreResult<void> sums_by_chunks(Db& db, int64_t from, int64_t to, int64_t origin, int64_t width,
                                 bool by_network, Groups& groups) {
  if (from > to) return {};
  auto group_of = [&](int64_t ts) { return (ts - origin) / width; };
  // Rows read one by one.
  auto read = [&](int64_t a, int64_t b, bool minutes) -> StoreResult<void> {
    auto r = for_each_row(db, a, b, RowRead{.minutes = minutes, .network = by_network},
                          [&](SampleRow&& row, int64_t weight) {
                            const auto ts = static_cast<int64_t>(row.m.ts);
                            SumsGroup g;
                            g.group = group_of(ts);
                            if (by_network) {
                              g.source = source_of(row);
                              g.net_name = std::move(row.net_name);
                              g.net_kind = row.net_kind;
                            }
                            g.first_ts = ts;
                            g.sums.add(row.m, weight);
                            add_group(groups, std::move(g));
                          });
    if (!r.ok()) return util::err(r.error());
    return {};
  };

  // The whole chunks: from the first that starts at `from` or later to the
  // last that ends by `to`.
  const int64_t lo = chunk_of(from) == from ? from : chunk_of(from) + kChunkMs;
  const int64_t hi = chunk_of(to - (kChunkMs - 1));
  if (lo > hi) return read(from, to, true);
  if (auto r = read(from, lo - 1, true); !r.ok()) return r;
  // Whole chunks in the index's order, grouped here by their first time:
  // grouped by SQLite they would be sorted first. A chunk of raw samples
  // that a group boundary cuts is read row by row below.
  auto stmt = db.cached("SELECT (first_ts - ?3) / ?4, source, net_name, net_kind, " ZR_ROW_SUMS
                        " FROM sample_sums WHERE chunk >= ?1 AND chunk <= ?2 "
                        "AND (source = 0 OR (chunk - ?3) / ?4 = (chunk + " ZR_CHUNK_END
                        " - ?3) / ?4) ORDER BY chunk");
  if (!stmt.ok()) return util::err(stmt.error());
  (*stmt)->bind_int(1, lo).bind_int(2, hi).bind_int(3, origin).bind_int(4, width);
  auto added = add_grouped(**stmt, by_network, groups);
  (*stmt)->reset();
  if (!added.ok()) return added;
  if (origin % kChunkMs != 0 || width % kChunkMs != 0) {
    for (int64_t k = std::max<int64_t>(1, (lo - origin) / width);
         origin + k * width <= hi + kChunkMs - 1; ++k) {
      const int64_t boundary = origin + k * width;
      const int64_t cut = chunk_of(boundary);
      if (cut == boundary || cut < lo || cut > hi) continue;
      if (auto r = read(cut, cut + kChunkMs - 1, false); !r.ok()) return r;
    }
  }
  return read(hi + kChunkMs, to, true);
}

}  // namespace

int64_t chunk_of(int64_t ts) { return ts - ((ts % kChunkMs) + kChunkMs) % kChunkMs; }

StoreResult<void> prepare_sample_sums(Db& db) {
  auto txn = ImmediateTxn::begin(db);
  if (!txn.ok()) return util::err(txn.error());
  if (auto r = db.exec(kCreateSql); !r.ok()) return r;
  auto agree = sums_agree(db);
  if (!agree.ok()) return util::err(agree.error());
  if (!*agree) {
    if (auto r = resum_all(db); !r.ok()) return r;
  }
  return txn->commit();
}

StoreResult<void> resum_chunks(Db& db, int64_t from, int64_t to) {
  if (from >= to) return {};
  auto gone = db.cached("DELETE FROM sample_sums WHERE chunk >= ?1 AND chunk < ?2");
  if (!gone.ok()) return util::err(gone.error());
  (*gone)->bind_int(1, from).bind_int(2, to);
  if (auto r = (*gone)->run(); !r.ok()) return r;

  std::map<Key, Acc> sums;
  auto read = for_each_row(db, from, to - 1, RowRead{.minutes = true, .network = true},
                           [&](SampleRow&& r, int64_t weight) {
                             const auto ts = static_cast<int64_t>(r.m.ts);
                             Key key{chunk_of(ts), source_of(r), std::move(r.net_name), r.net_kind};
                             sums[std::move(key)].add(r, weight);
                           });
  if (!read.ok()) return util::err(read.error());
  // A read cut short would leave sums that no longer add up.
  if (!*read) return util::err(StoreError::other("could not read the samples to sum them"));

  auto insert = db.cached(kInsertSql);
  if (!insert.ok()) return util::err(insert.error());
  Stmt& s = **insert;
  for (const auto& [key, acc] : sums) {
    s.reset();
    s.bind_int(1, key.chunk)
        .bind_int(2, key.source)
        .bind_opt_text(3, key.net_name)
        .bind_opt_int(4, key.net_kind ? std::optional<int64_t>(*key.net_kind) : std::nullopt)
        .bind_int(5, acc.sums.samples)
        .bind_int(6, acc.first_ts)
        .bind_int(7, acc.last_ts)
        .bind_int(8, acc.sums.weight_ms)
        .bind_int(9, acc.sums.replied_ms)
        .bind_real(10, acc.sums.latency)
        .bind_real(11, acc.sums.jitter)
        .bind_real(12, acc.sums.loss);
    if (auto r = s.run(); !r.ok()) return r;
  }
  return resum_hours(db, hour_of(from), hour_of(to - 1) + kHourMs);
}

StoreResult<void> resum_around(Db& db, const std::vector<int64_t>& times) {
  std::set<int64_t> chunks;
  for (int64_t t : times) {
    chunks.insert(chunk_of(t));
    for (auto beside : {raw_before(db, t), raw_after(db, t)}) {
      if (!beside.ok()) return util::err(beside.error());
      if (*beside) chunks.insert(chunk_of(**beside));
    }
  }
  // Neighbouring chunks are summed in one read.
  for (auto it = chunks.begin(); it != chunks.end();) {
    const int64_t from = *it;
    int64_t to = from + kChunkMs;
    for (++it; it != chunks.end() && *it == to; ++it) to += kChunkMs;
    if (auto r = resum_chunks(db, from, to); !r.ok()) return r;
  }
  return {};
}

StoreResult<void> forget_minute_sums_before(Db& db, int64_t cutoff) {
  // Whole chunks before the cutoff's hold nothing left; the cutoff's own
  // chunk, and the hours, are summed again.
  const int64_t kept = chunk_of(cutoff);
  auto gone = db.prepare("DELETE FROM sample_sums WHERE source = 0 AND chunk < ?1");
  if (!gone.ok()) return util::err(gone.error());
  gone->bind_int(1, kept);
  if (auto r = gone->run(); !r.ok()) return r;
  if (auto r =
          db.exec("DELETE FROM sample_hour_sums WHERE hour < " + std::to_string(hour_of(kept)));
      !r.ok())
    return r;
  return resum_chunks(db, kept, kept + kChunkMs);
}

StoreResult<SpanFingerprint> span_fingerprint(Db& db, int64_t from, int64_t to) {
  auto stmt = db.cached(
      "SELECT COUNT(*), TOTAL(samples), TOTAL(weight_ms), TOTAL(replied_ms), TOTAL(latency), "
      "TOTAL(jitter), TOTAL(loss), COALESCE(MIN(first_ts), -1), COALESCE(MAX(last_ts), -1) "
      "FROM sample_sums WHERE chunk >= ?1 AND chunk <= ?2");
  if (!stmt.ok()) return util::err(stmt.error());
  Stmt& s = **stmt;
  s.bind_int(1, chunk_of(from)).bind_int(2, to);
  auto row = s.step();
  if (!row.ok()) return util::err(row.error());
  SpanFingerprint f;
  if (*row) {
    f.rows = value_or(s.get_i64(0), -1);
    f.samples = static_cast<int64_t>(value_or(s.get_f64(1), -1));
    f.weight_ms = static_cast<int64_t>(value_or(s.get_f64(2), -1));
    f.replied_ms = static_cast<int64_t>(value_or(s.get_f64(3), -1));
    f.latency = value_or(s.get_f64(4), -1);
    f.jitter = value_or(s.get_f64(5), -1);
    f.loss = value_or(s.get_f64(6), -1);
    f.first_ts = value_or(s.get_i64(7), -1);
    f.last_ts = value_or(s.get_i64(8), -1);
  }
  s.reset();
  return f;
}

StoreResult<std::vector<SumsGroup>> sums_by(Db& db, int64_t from, int64_t to, int64_t origin,
                                            int64_t width, bool by_network) {
  Groups groups;
  // By hour: the whole hours from their sums, the hours the span's ends cut
  // by their chunks.
  const int64_t first_hour = hour_of(from) == from ? from : hour_of(from) + kHourMs;
  const int64_t end_hour = hour_of(to) + (to - hour_of(to) == kHourMs - 1 ? kHourMs : 0);
  if (origin == 0 && width == kHourMs && first_hour < end_hour) {
    if (auto r = sums_by_chunks(db, from, first_hour - 1, origin, width, by_network, groups);
        !r.ok())
      return util::err(r.error());
    const std::string network = by_network ? ", source, net_name, net_kind" : "";
    auto stmt = db.prepare("SELECT hour / 3600000" + (by_network ? network : ", 1, NULL, NULL") +
                           ", " ZR_SUMS
                           " FROM sample_hour_sums WHERE hour >= ?1 AND hour < ?2 "
                           "GROUP BY hour" +
                           network);
    if (!stmt.ok()) return util::err(stmt.error());
    stmt->bind_int(1, first_hour).bind_int(2, end_hour);
    if (auto r = add_grouped(*stmt, by_network, groups); !r.ok()) return util::err(r.error());
    if (auto r = sums_by_chunks(db, end_hour, to, origin, width, by_network, groups); !r.ok())
      return util::err(r.error());
  } else if (auto r = sums_by_chunks(db, from, to, origin, width, by_network, groups); !r.ok()) {
    return util::err(r.error());
  }
  std::vector<SumsGroup> out;
  out.reserve(groups.size());
  for (auto& [key, g] : groups) out.push_back(std::move(g));
  return out;
}

#undef ZR_SUMS
#undef ZR_ROW_SUMS
#undef ZR_CHUNK_END

}  // namespace zr::store
