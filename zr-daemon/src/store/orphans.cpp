#include "store/orphans.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "store/db.h"

namespace zr::store {

namespace {

constexpr int64_t kNoLimit = std::numeric_limits<int64_t>::max();

// An open row to close: its id, start, and the start of the next row of its
// table (kNoLimit when there is none).
struct OpenRow {
  std::string id;
  int64_t start = 0;
  int64_t next_start = kNoLimit;
};

// Every open row of `table`, oldest first.
StoreResult<std::vector<OpenRow>> open_rows(Db& db, const std::string& table) {
  auto stmt = db.prepare("SELECT r.id, r.start_ts, (SELECT MIN(n.start_ts) FROM " + table +
                         " AS n WHERE n.start_ts > r.start_ts) FROM " + table +
                         " AS r WHERE r.end_ts IS NULL ORDER BY r.start_ts");
  if (!stmt.ok()) return util::err(stmt.error());
  std::vector<OpenRow> out;
  for (;;) {
    auto row = stmt->step();
    if (!row.ok()) return util::err(row.error());
    if (!*row) break;
    auto id = stmt->get_text(0);
    auto start = stmt->get_i64(1);
    // A row whose start is not a time has no moment to close at; it is left
    // as it is.
    if (!id.ok() || !start.ok()) continue;
    auto next = stmt->get_i64(2);
    out.push_back({*id, *start, next.ok() ? *next : kNoLimit});
  }
  return out;
}

// The single integer of `stmt`'s next row; none when it is NULL or absent.
StoreResult<std::optional<int64_t>> single_int(Stmt& stmt) {
  auto got = stmt.step();
  if (!got.ok()) return util::err(got.error());
  if (!*got) return std::optional<int64_t>();
  auto v = stmt.get_i64(0);
  return v.ok() ? std::optional<int64_t>(*v) : std::nullopt;
}

// The latest sample of the stretch of monitoring that began with `row`:
// from its start, each sample no more than kStretchGap after the one before,
// none at or after the next row's start. Its start when there is none.
StoreResult<int64_t> stretch_end(Db& db, const OpenRow& row) {
  auto stmt = db.prepare(
      "SELECT MAX(ts) FROM (SELECT MAX(ts) AS ts FROM measurements WHERE ts > ?1 AND ts <= ?2 AND ts < ?3 "
      "UNION ALL SELECT MAX(ts) FROM measurements_1m WHERE ts > ?1 AND ts <= ?2 AND ts < ?3)");
  if (!stmt.ok()) return util::err(stmt.error());
  // Each step jumps to the latest sample within the gap, so a day of samples
  // takes some 150 index lookups, not a walk over every sample. The first
  // step also takes a sample made at the very start.
  int64_t last = row.start;
  for (int64_t after = row.start - 1;; after = last) {
    stmt->reset();
    stmt->bind_int(1, after).bind_int(2, last + kStretchGap.count()).bind_int(3, row.next_start);
    auto ts = single_int(*stmt);
    if (!ts.ok()) return util::err(ts.error());
    if (!*ts || **ts <= after) return last;
    last = **ts;
  }
}

StoreResult<std::optional<int64_t>> latest_marker(Db& db, const std::string& session_id) {
  auto stmt = db.prepare("SELECT MAX(ts) FROM lag_markers WHERE session_id = ?1");
  if (!stmt.ok()) return util::err(stmt.error());
  stmt->bind_text(1, session_id);
  return single_int(*stmt);
}

// Closes every row of `rows` in `table` at its last known moment; the number
// closed.
StoreResult<int64_t> close_rows(Db& db, const std::string& table, const std::vector<OpenRow>& rows,
                                bool with_markers) {
  auto update = db.prepare("UPDATE " + table + " SET end_ts = ?1 WHERE id = ?2 AND end_ts IS NULL");
  if (!update.ok()) return util::err(update.error());
  int64_t closed = 0;
  for (const auto& row : rows) {
    auto end = stretch_end(db, row);
    if (!end.ok()) return util::err(end.error());
    int64_t at = *end;
    if (with_markers) {
      auto marker = latest_marker(db, row.id);
      if (!marker.ok()) return util::err(marker.error());
      if (*marker) at = std::max(at, **marker);
    }
    update->reset();
    update->bind_int(1, at).bind_text(2, row.id);
    if (auto r = update->run(); !r.ok()) return util::err(r.error());
    closed += db.changes();
  }
  return closed;
}

}  // namespace

StoreResult<OrphanCounts> close_orphans(Store& store, const OrphanKeep& keep) {
  Db& db = store.db();
  auto txn = ImmediateTxn::begin(db);
  if (!txn.ok()) return util::err(txn.error());

  auto incidents = open_rows(db, "incidents");
  if (!incidents.ok()) return util::err(incidents.error());
  std::erase_if(*incidents, [&](const OpenRow& r) { return keep.incident && r.id == *keep.incident; });

  auto sessions = open_rows(db, "sessions");
  if (!sessions.ok()) return util::err(sessions.error());
  // The newest open session (as the store finds it) is the one an
  // application's next report would continue: spared when the application
  // running now reported it.
  if (keep.application_since) {
    auto newest = db.prepare("SELECT id FROM sessions WHERE end_ts IS NULL ORDER BY start_ts DESC LIMIT 1");
    if (!newest.ok()) return util::err(newest.error());
    auto found = newest->step();
    if (!found.ok()) return util::err(found.error());
    auto id = *found ? newest->get_text(0) : StoreResult<std::string>(std::string());
    std::erase_if(*sessions, [&](const OpenRow& r) {
      return id.ok() && r.id == *id && r.start >= *keep.application_since;
    });
  }

  OrphanCounts counts;
  auto closed = close_rows(db, "incidents", *incidents, false);
  if (!closed.ok()) return util::err(closed.error());
  counts.incidents = *closed;
  closed = close_rows(db, "sessions", *sessions, true);
  if (!closed.ok()) return util::err(closed.error());
  counts.sessions = *closed;

  if (auto c = txn->commit(); !c.ok()) return util::err(c.error());
  return counts;
}

}  // namespace zr::store
