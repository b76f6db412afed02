/*
 * Turns detection reports into rows of the sessions table and lag notes into rows of lag_markers,
 * and reads both back. Writers first ask open_session for the current row and decide from it what
 * to write. The helpers in the unnamed namespace begin no transaction themselves, so
 * set_realtime_session can join a close and an insert into one. Failures travel as StoreResult
 * values, and a failing step returns at once, before any commit.
 */
#include "history/sessions.h"

#include "history/incidents.h"
#include "store/network_columns.h"
#include "store/rows.h"
#include "store/store.h"

namespace zr::history {

using namespace store;

namespace pb = korvanelle::v1;

// row_to_session reads these fourteen columns by position, id at 0 to net_rssi at 13, so a column
// added or moved here needs the same change there. The trailing space lets callers append their
// FROM directly.
const char* const kSessionSelect =
    "SELECT id, app_label, bundle_id, kind, confidence, start_ts, end_ts, endpoint_label, endpoint_host, "
    "endpoint_port, net_kind, net_name, net_vpn, net_rssi ";

namespace {

// The column numbers follow the select list in session_markers: id, ts, note.
StoreResult<LagMarkerRow> row_to_marker(const Stmt& s) {
  LagMarkerRow r;
  std::optional<StoreError> e;
  // The && chain stops at the first take that yields false, so later columns are not read; e then
  // decides between error and row.
  take(s.get_text(0), r.id, e) && take(s.get_i64(1), r.ts, e) && take(s.get_text(2), r.note, e);
  if (e) return util::err(*e);
  return r;
}

// `base`, or when a row of `table` already has that id, the first of
// "{base}-2", "{base}-3", ... that none has. Ids are made from the time in
// milliseconds, which two requests can share.
StoreResult<std::string> free_id(Store& store, const char* table, const std::string& base) {
  // A table name cannot be a bound parameter, so it is joined into the text; both callers pass
  // literals. The id, which varies, is bound.
  auto stmt = store.db().prepare(std::string("SELECT 1 FROM ") + table + " WHERE id = ?1");
  if (!stmt.ok()) return util::err(stmt.error());
  for (int n = 1;; ++n) {
    std::string id = n == 1 ? base : base + "-" + std::to_string(n);
    // SQLite refuses a new binding on a statement that was stepped and not reset, so the reset
    // comes before each bind.
    stmt->reset();
    stmt->bind_text(1, id);
    auto taken = stmt->step();
    if (!taken.ok()) return util::err(taken.error());
    // No row means the id is free. With "session-1000-9" and "session-1000-9-2" stored, the third
    // round returns "session-1000-9-3".
    if (!*taken) return id;
  }
}

// The end_ts IS NULL condition keeps the end of a session that is already closed. For a start of
// 5000 and a now of 3000, MAX stores 5000.
StoreResult<void> close_session(Store& store, const std::string& id, uint64_t now_ms) {
  // Never before its start: a session opened before the clock was set back
  // ends where it began rather than before.
  auto stmt = store.db().prepare(
      "UPDATE sessions SET end_ts = MAX(start_ts, ?1) WHERE id = ?2 AND end_ts IS NULL");
  if (!stmt.ok()) return util::err(stmt.error());
  stmt->bind_int(1, sql_time(now_ms)).bind_text(2, id);
  return stmt->run();
}

// Leaves bundle_id, start_ts and the network columns alone: they keep describing the moment the
// session was opened.
StoreResult<void> update_session(Store& store, const std::string& id, const pb::RealtimeSessionActivity& a) {
  auto stmt = store.db().prepare(
      "UPDATE sessions SET app_label = ?1, kind = ?2, confidence = ?3, endpoint_label = ?4, "
      "endpoint_host = ?5, endpoint_port = ?6 WHERE id = ?7");
  if (!stmt.ok()) return util::err(stmt.error());
  stmt->bind_text(1, a.app_label())
      .bind_int(2, a.kind())
      .bind_text(3, confidence_text(a))
      .bind_text(4, a.endpoint_label())
      .bind_text(5, a.endpoint_host())
      .bind_int(6, a.endpoint_port())
      .bind_text(7, id);
  return stmt->run();
}

// The literal NULL for end_ts is what makes the new row the open session.
StoreResult<void> insert_session(Store& store, const std::string& id, const pb::RealtimeSessionActivity& a,
                                 const std::optional<pb::NetworkContext>& net, uint64_t now_ms) {
  auto stmt = store.db().prepare(
      "INSERT INTO sessions (id, app_label, bundle_id, kind, confidence, start_ts, end_ts, endpoint_label, "
      "endpoint_host, endpoint_port, net_kind, net_name, net_vpn, net_rssi) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, NULL, ?7, ?8, ?9, ?10, ?11, ?12, ?13)");
  if (!stmt.ok()) return util::err(stmt.error());
  stmt->bind_text(1, id)
      .bind_text(2, a.app_label())
      .bind_text(3, a.bundle_id())
      .bind_int(4, a.kind())
      .bind_text(5, confidence_text(a))
      .bind_int(6, sql_time(now_ms))
      .bind_text(7, a.endpoint_label())
      .bind_text(8, a.endpoint_host())
      .bind_int(9, a.endpoint_port());
  // The four network columns take parameters 10 to 13, so a parameter added before them shifts
  // this start index. A null pointer stands for no context.
  bind_network_columns(*stmt, 10, net ? &*net : nullptr);
  return stmt->run();
}

}  // namespace

std::optional<pb::NetworkContext> SessionRecord::network() const {
  return network_from_columns(net_kind, net_name, net_vpn, net_rssi);
}

StoreResult<SessionRecord> row_to_session(const Stmt& s) {
  SessionRecord r;
  std::optional<StoreError> e;
  take(s.get_text(0), r.id, e) && take(s.get_text(1), r.app_label, e) && take(s.get_text(2), r.bundle_id, e) &&
      take(s.get_i32(3), r.kind, e) && take(s.get_text(4), r.confidence, e) &&
      take(s.get_i64(5), r.start_ts, e) && take(s.get_opt_i64(6), r.end_ts, e) &&
      take(s.get_text(7), r.endpoint_label, e) && take(s.get_text(8), r.endpoint_host, e) &&
      take(s.get_u32(9), r.endpoint_port, e) && take(s.get_opt_i32(10), r.net_kind, e) &&
      take(s.get_opt_text(11), r.net_name, e) && take(s.get_opt_bool(12), r.net_vpn, e) &&
      take(s.get_opt_i32(13), r.net_rssi, e);
  if (e) return util::err(*e);
  return r;
}

std::string confidence_text(const pb::RealtimeSessionActivity& a) {
  switch (a.confidence_level()) {
    case 1: return "medium";
    case 2: return "high";
    default: break;
  }
  // Reached for each level other than 1 and 2, so a further level is stored by its text until it
  // gets its own case above.
  return a.confidence().empty() ? "unspecified" : a.confidence();
}

StoreResult<std::optional<SessionRecord>> open_session(Store& store) {
  auto stmt = store.db().prepare(std::string(kSessionSelect) +
                                 "FROM sessions WHERE end_ts IS NULL ORDER BY start_ts DESC LIMIT 1");
  if (!stmt.ok()) return util::err(stmt.error());
  auto rows = collect_rows<SessionRecord>(*stmt, "open session", row_to_session);
  if (!rows.ok()) return util::err(rows.error());
  // An empty result is a success without a session, not an error; callers test the inner optional
  // separately.
  if (rows->empty()) return std::optional<SessionRecord>{};
  return std::optional<SessionRecord>(std::move(rows->back()));
}

StoreResult<std::optional<int64_t>> session_end_ts(Store& store, const std::string& id) {
  auto stmt = store.db().cached("SELECT end_ts FROM sessions WHERE id = ?1");
  if (!stmt.ok()) return util::err(stmt.error());
  Stmt& s = **stmt;
  s.bind_text(1, id);
  auto row = s.step();
  // Starting from nothing covers a missing row; a row with a NULL end gives the same answer
  // through get_opt_i64.
  StoreResult<std::optional<int64_t>> end = std::optional<int64_t>{};
  if (!row.ok()) {
    end = util::err(row.error());
  } else if (*row) {
    end = s.get_opt_i64(0);
  }
  // The cached statement outlives this call, so it is reset on the failing path too; left stepped,
  // it would hold its read open and refuse the next bind. The column must be read before this.
  s.reset();
  return end;
}

StoreResult<std::optional<std::string>> set_realtime_session(Store& store, const pb::RealtimeSessionActivity& a,
                                                             const std::optional<pb::NetworkContext>& network,
                                                             uint64_t now_ms, uint32_t pid) {
  // An immediate transaction takes the write lock before the lookup, so no other connection can
  // change the open session between the read and the writes based on it.
  auto txn = ImmediateTxn::begin(store.db());
  if (!txn.ok()) return util::err(txn.error());
  auto open = open_session(store);
  if (!open.ok()) return util::err(open.error());

  std::optional<std::string> written;
  // Only an active report for the same bundle continues a session. An inactive report goes to the
  // else branch, which closes without opening.
  if (a.active() && *open && (*open)->bundle_id == a.bundle_id()) {
    if (auto r = update_session(store, (*open)->id, a); !r.ok()) return util::err(r.error());
    written = (*open)->id;
  } else {
    if (*open) {
      if (auto r = close_session(store, (*open)->id, now_ms); !r.ok()) return util::err(r.error());
      // Stays the result when the report is inactive; after a switch the new session's id replaces
      // it below. With A open, a report for B at 3000 ends A at 3000 and returns B's id.
      written = (*open)->id;
    }
    if (a.active()) {
      auto id = free_id(store, "sessions", "session-" + std::to_string(now_ms) + "-" + std::to_string(pid));
      if (!id.ok()) return util::err(id.error());
      if (auto r = insert_session(store, *id, a, network, now_ms); !r.ok()) return util::err(r.error());
      written = std::move(id).value();
    }
  }
  if (!written) return written;  // nothing to commit; the guard rolls back the read
  if (auto r = txn->commit(); !r.ok()) return util::err(r.error());
  return written;
}

// Count, id search and insert are separate statements with no transaction here; the caller's hold
// on the store mutex keeps other operations from coming between them.
StoreResult<std::optional<std::string>> mark_lag(Store& store, const std::string& note, uint64_t now_ms) {
  auto open = open_session(store);
  if (!open.ok()) return util::err(open.error());
  if (!*open) return std::optional<std::string>{};
  const std::string& session_id = (*open)->id;

  auto count_stmt = store.db().prepare("SELECT COUNT(*) FROM lag_markers WHERE session_id = ?1");
  if (!count_stmt.ok()) return util::err(count_stmt.error());
  count_stmt->bind_text(1, session_id);
  auto stepped = count_stmt->step();
  if (!stepped.ok()) return util::err(stepped.error());
  // COUNT(*) yields one row even for no markers, so a missing row is reported as an error rather
  // than taken as 0.
  if (!*stepped) return util::err(StoreError::sqlite(21 /* SQLITE_MISUSE */, "marker count returned no row"));
  auto count = count_stmt->get_i64(0);
  if (!count.ok()) return util::err(count.error());
  // A count of 999 still passes and its marker becomes the 1000th; a count of 1000 is refused.
  if (*count >= kMaxMarkersPerSession) {
    return util::err(StoreError::other("too many lag markers in this session (at most " +
                                       std::to_string(kMaxMarkersPerSession) + ")"));
  }

  // The count is per session but ids are unique across the table: two sessions without markers
  // both ask for "marker-2000-0" at 2000, and free_id gives the second "marker-2000-0-2".
  auto id = free_id(store, "lag_markers", "marker-" + std::to_string(now_ms) + "-" + std::to_string(*count));
  if (!id.ok()) return util::err(id.error());
  auto insert = store.db().prepare("INSERT INTO lag_markers (id, session_id, ts, note) VALUES (?1, ?2, ?3, ?4)");
  if (!insert.ok()) return util::err(insert.error());
  insert->bind_text(1, *id).bind_text(2, session_id).bind_int(3, sql_time(now_ms)).bind_text(4, note);
  if (auto r = insert->run(); !r.ok()) return util::err(r.error());
  return std::optional<std::string>(std::move(id).value());
}

// Markers stamped after now, as a clock set back can leave, are held back until now reaches them.
// Those with equal ts come in no promised order.
StoreResult<std::vector<LagMarkerRow>> session_markers(Store& store, const std::string& session_id,
                                                       uint64_t now_ms) {
  auto stmt = store.db().prepare(
      "SELECT id, ts, note FROM lag_markers WHERE session_id = ?1 AND ts <= ?2 ORDER BY ts ASC");
  if (!stmt.ok()) return util::err(stmt.error());
  stmt->bind_text(1, session_id).bind_int(2, sql_time(now_ms));
  return collect_rows<LagMarkerRow>(*stmt, "lag marker", row_to_marker);
}

pb::LagMarker lag_marker_to_proto(const LagMarkerRow& row) {
  pb::LagMarker m;
  m.set_id(row.id);
  m.set_ts(wire_time(row.ts));
  m.set_note(row.note);
  return m;
}

}  // namespace zr::history
