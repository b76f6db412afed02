#include "store/sample_rows.h"

#include <string>
#include <utility>

#include "store/rows.h"
#include "store/sample_weight.h"

namespace zr::store {

namespace {

constexpr const char* kRawSql =
    "SELECT ts, latency_ms, jitter_ms, loss_pct, 1, net_name, net_kind FROM measurements "
    "WHERE ts >= ?1 AND ts <= ?2 ORDER BY ts";
constexpr const char* kBothSql =
    "SELECT ts, latency_ms, jitter_ms, loss_pct, 0, NULL, NULL FROM measurements_1m "
    "WHERE ts >= ?1 AND ts <= ?2 "
    "UNION ALL SELECT ts, latency_ms, jitter_ms, loss_pct, 1, net_name, net_kind FROM measurements "
    "WHERE ts >= ?1 AND ts <= ?2 ORDER BY ts";
// Most spans hold no minute row; the raw table alone is read faster than
// the two merged.
constexpr const char* kAnyMinuteSql =
    "SELECT 1 FROM measurements_1m WHERE ts >= ?1 AND ts <= ?2 LIMIT 1";

StoreResult<std::optional<int64_t>> single_time(Db& db, const char* sql, int64_t t) {
  auto stmt = db.cached(sql);
  if (!stmt.ok()) return util::err(stmt.error());
  Stmt& s = **stmt;
  s.bind_int(1, t);
  auto row = s.step();
  if (!row.ok()) return util::err(row.error());
  std::optional<int64_t> out;
  if (*row && !s.is_null(0)) {
    if (auto v = s.get_i64(0); v.ok()) out = *v;
  }
  s.reset();
  return out;
}

// The values of a row, or the reason they do not read.
StoreResult<SampleRow> decode(const Stmt& s, bool network) {
  SampleRow r;
  auto lat = s.get_f32(1);
  if (!lat.ok()) return util::err(lat.error());
  auto jit = s.get_f32(2);
  if (!jit.ok()) return util::err(jit.error());
  auto loss = s.get_f32(3);
  if (!loss.ok()) return util::err(loss.error());
  r.m = model::Measurement{0, *lat, *jit, *loss};
  if (network) {
    auto name = s.get_opt_text(5);
    auto kind = s.get_opt_i32(6);
    if (name.ok() && kind.ok()) {
      r.net_name = std::move(name).value();
      r.net_kind = *kind;
    } else {
      r.network_readable = false;
    }
  }
  return r;
}

}  // namespace

StoreResult<std::optional<int64_t>> raw_before(Db& db, int64_t t) {
  return single_time(db, "SELECT MAX(ts) FROM measurements WHERE ts < ?1", t);
}

StoreResult<std::optional<int64_t>> raw_after(Db& db, int64_t t) {
  return single_time(db, "SELECT MIN(ts) FROM measurements WHERE ts > ?1", t);
}

StoreResult<bool> for_each_row(Db& db, int64_t from, int64_t to, const RowRead& how,
                               const std::function<void(SampleRow&&, int64_t)>& f) {
  if (from > to) return true;
  bool minutes = how.minutes;
  if (minutes) {
    // When the look fails, both tables are read.
    if (auto any = db.cached(kAnyMinuteSql); any.ok()) {
      (*any)->bind_int(1, from).bind_int(2, to);
      if (auto found = (*any)->step(); found.ok()) minutes = *found;
      (*any)->reset();
    }
  }
  auto before = raw_before(db, from);
  if (!before.ok()) return util::err(before.error());

  auto stmt = db.cached(minutes ? kBothSql : kRawSql);
  if (!stmt.ok()) return util::err(stmt.error());
  Stmt& s = **stmt;
  s.bind_int(1, from).bind_int(2, to);
  if (s.bind_error()) return util::err(*s.bind_error());

  // An undecodable row keeps its time's place among the raw times.
  Weigher<std::optional<SampleRow>> weigher(*before);
  auto pass = [&](std::optional<SampleRow>&& row, int64_t weight) {
    if (row) f(std::move(*row), weight);
  };
  bool complete = true;
  for (;;) {
    auto stepped = s.step();
    if (!stepped.ok()) {
      if (how.label != nullptr) log_undecodable(how.label, stepped.error());
      complete = false;
      break;
    }
    if (!*stepped) break;
    const auto table = s.get_i64(4);
    const bool raw = !table.ok() || *table != 0;
    auto ts = s.get_i64(0);
    if (ts.ok() && *ts < 0) {
      ts = util::err(StoreError::sqlite(20 /* SQLITE_MISMATCH */,
                                        "column 0: negative time " + std::to_string(*ts)));
    }
    if (!ts.ok()) {
      if (how.label != nullptr) log_undecodable(how.label, ts.error());
      continue;
    }
    auto row = decode(s, how.network && raw);
    std::optional<SampleRow> kept;
    if (row.ok()) {
      kept = std::move(row).value();
      kept->m.ts = static_cast<uint64_t>(*ts);
      kept->raw = raw;
    } else if (how.label != nullptr) {
      log_undecodable(how.label, row.error());
    }
    if (raw) {
      weigher.raw(*ts, std::move(kept), pass);
    } else {
      weigher.minute(std::move(kept), pass);
    }
  }
  s.reset();
  // Past a failing step the next raw time is unknown: the last rows stand
  // for what a sample alone does.
  StoreResult<void> after_error;
  weigher.finish(
      [&]() -> std::optional<int64_t> {
        if (!complete) return std::nullopt;
        auto next = raw_after(db, to);
        if (!next.ok()) {
          after_error = util::err(next.error());
          return std::nullopt;
        }
        return *next;
      },
      pass);
  if (!after_error.ok()) return util::err(after_error.error());
  return complete;
}

}  // namespace zr::store
