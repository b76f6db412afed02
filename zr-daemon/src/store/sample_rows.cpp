#include "store/sample_rows.h"

#include <string>
#include <utility>
#include <vector>

#include "store/rows.h"
#include "store/sample_weight.h"

namespace zr::store {

namespace {

constexpr const char* kRawSql =
    "SELECT ts, latency_ms, jitter_ms, loss_pct, net_name, net_kind FROM measurements "
    "WHERE ts >= ?1 AND ts <= ?2 ORDER BY ts";
// Minute rows are few beside raw samples; they are read first and merged
// in by time, which costs less than SQLite merging the two tables.
constexpr const char* kMinutesSql =
    "SELECT ts, latency_ms, jitter_ms, loss_pct FROM measurements_1m "
    "WHERE ts >= ?1 AND ts <= ?2 ORDER BY ts";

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

// The values of a row, or the reason they do not read; the time is read
// apart.
StoreResult<SampleRow> decode(const Stmt& s, bool raw, bool network) {
  SampleRow r;
  auto lat = s.get_f32(1);
  if (!lat.ok()) return util::err(lat.error());
  auto jit = s.get_f32(2);
  if (!jit.ok()) return util::err(jit.error());
  auto loss = s.get_f32(3);
  if (!loss.ok()) return util::err(loss.error());
  r.m = model::Measurement{0, *lat, *jit, *loss};
  r.raw = raw;
  if (raw && network) {
    auto name = s.get_opt_text(4);
    auto kind = s.get_opt_i32(5);
    if (name.ok() && kind.ok()) {
      r.net_name = std::move(name).value();
      r.net_kind = *kind;
    } else {
      r.network_readable = false;
    }
  }
  return r;
}

// The time of the current row; a negative one does not read either.
StoreResult<int64_t> time_of(const Stmt& s) {
  auto ts = s.get_i64(0);
  if (ts.ok() && *ts < 0) {
    return util::err(StoreError::sqlite(20 /* SQLITE_MISMATCH */,
                                        "column 0: negative time " + std::to_string(*ts)));
  }
  return ts;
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
  // A row that fails to step ends the rows; one that does not read is
  // logged (with a label) and, when its time reads, keeps that time's place
  // among the raw times.
  bool complete = true;
  auto failed_step = [&](const StoreError& e) {
    if (how.label != nullptr) log_undecodable(how.label, e);
    complete = false;
  };
  auto undecodable = [&](const StoreError& e) {
    if (how.label != nullptr) log_undecodable(how.label, e);
  };

  std::vector<SampleRow> minutes;
  if (how.minutes) {
    auto stmt = db.cached(kMinutesSql);
    if (!stmt.ok()) return util::err(stmt.error());
    Stmt& s = **stmt;
    s.bind_int(1, from).bind_int(2, to);
    for (;;) {
      auto stepped = s.step();
      if (!stepped.ok()) {
        failed_step(stepped.error());
        break;
      }
      if (!*stepped) break;
      auto ts = time_of(s);
      if (!ts.ok()) {
        undecodable(ts.error());
        continue;
      }
      auto row = decode(s, false, false);
      if (!row.ok()) {
        undecodable(row.error());
        continue;
      }
      row->m.ts = static_cast<uint64_t>(*ts);
      minutes.push_back(std::move(row).value());
    }
    s.reset();
  }

  auto before = raw_before(db, from);
  if (!before.ok()) return util::err(before.error());
  auto stmt = db.cached(kRawSql);
  if (!stmt.ok()) return util::err(stmt.error());
  Stmt& s = **stmt;
  s.bind_int(1, from).bind_int(2, to);
  if (s.bind_error()) return util::err(*s.bind_error());

  Weigher<std::optional<SampleRow>> weigher(*before);
  auto pass = [&](std::optional<SampleRow>&& row, int64_t weight) {
    if (row) f(std::move(*row), weight);
  };
  size_t next_minute = 0;
  auto minutes_up_to = [&](uint64_t t) {
    for (; next_minute < minutes.size() && minutes[next_minute].m.ts <= t; ++next_minute) {
      weigher.minute(std::move(minutes[next_minute]), pass);
    }
  };
  while (complete) {
    auto stepped = s.step();
    if (!stepped.ok()) {
      failed_step(stepped.error());
      break;
    }
    if (!*stepped) break;
    auto ts = time_of(s);
    if (!ts.ok()) {
      undecodable(ts.error());
      continue;
    }
    minutes_up_to(static_cast<uint64_t>(*ts));
    auto row = decode(s, true, how.network);
    std::optional<SampleRow> kept;
    if (row.ok()) {
      kept = std::move(row).value();
      kept->m.ts = static_cast<uint64_t>(*ts);
    } else {
      undecodable(row.error());
    }
    weigher.raw(*ts, std::move(kept), pass);
  }
  s.reset();
  if (complete) minutes_up_to(UINT64_MAX);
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
