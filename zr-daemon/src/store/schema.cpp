/*
 * Holds the SQL that sets up a connection and brings a new or older database to one layout. The
 * batches depend on their order: tables first, then the migration that adds missing columns, then
 * the query index, which names two of those columns. Each step checks what already exists, so
 * running the whole sequence again on a finished database changes nothing.
 */
#include "store/schema.h"

#include <sqlite3.h>

#include <string>

namespace zr::store::schema {

int open_flags() { return SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX; }

// WAL mode is stored in the database file; the other settings belong to the connection, so the
// batch has to run on every open.
const char* const kPragmaBatch =
    "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA secure_delete=FAST; "
    "PRAGMA wal_autocheckpoint=1000; PRAGMA journal_size_limit=4194304;";

// IF NOT EXISTS leaves an existing table as it is, so a column added to a CREATE here would reach
// new databases only. Raw samples may share a ts, while measurements_1m holds one row per ts,
// which lets an insert-or-replace overwrite a minute. Deleting a session removes its lag markers
// only while foreign_keys is on for the connection.
const char* const kSchemaBatch = R"sql(
CREATE TABLE IF NOT EXISTS measurements (
  ts INTEGER NOT NULL,
  latency_ms REAL NOT NULL,
  jitter_ms REAL NOT NULL,
  loss_pct REAL NOT NULL
);
CREATE TABLE IF NOT EXISTS measurements_1m (
  ts INTEGER PRIMARY KEY,
  latency_ms REAL NOT NULL,
  jitter_ms REAL NOT NULL,
  loss_pct REAL NOT NULL
);
CREATE TABLE IF NOT EXISTS incidents (
  id TEXT PRIMARY KEY,
  start_ts INTEGER NOT NULL,
  end_ts INTEGER,
  classification INTEGER NOT NULL,
  confidence REAL NOT NULL,
  peak_latency_ms REAL NOT NULL,
  peak_jitter_ms REAL NOT NULL,
  peak_loss_pct REAL NOT NULL,
  verdict_text TEXT NOT NULL,
  verdict_culprit INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_incidents_start_ts ON incidents(start_ts);
CREATE TABLE IF NOT EXISTS settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS sessions (
  id TEXT PRIMARY KEY,
  app_label TEXT NOT NULL,
  bundle_id TEXT NOT NULL,
  kind INTEGER NOT NULL,
  confidence TEXT NOT NULL,
  start_ts INTEGER NOT NULL,
  end_ts INTEGER,
  endpoint_label TEXT NOT NULL,
  endpoint_host TEXT NOT NULL,
  endpoint_port INTEGER NOT NULL,
  net_kind INTEGER,
  net_name TEXT,
  net_vpn INTEGER,
  net_rssi INTEGER
);
CREATE INDEX IF NOT EXISTS idx_sessions_start_ts ON sessions(start_ts);
CREATE INDEX IF NOT EXISTS idx_sessions_bundle ON sessions(bundle_id, start_ts);
CREATE TABLE IF NOT EXISTS lag_markers (
  id TEXT PRIMARY KEY,
  session_id TEXT NOT NULL REFERENCES sessions(id) ON DELETE CASCADE,
  ts INTEGER NOT NULL,
  note TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_lag_markers_session ON lag_markers(session_id, ts);
)sql";

// Created before the earlier indexes are dropped, so no query runs without
// a covering index, even after an open that stopped half-way.
const char* const kQueryIndexBatch =
    "CREATE INDEX IF NOT EXISTS idx_measurements_ts_all ON measurements(ts, latency_ms, jitter_ms, loss_pct, "
    "net_kind, net_name);"
    "DROP INDEX IF EXISTS idx_measurements_hour_net;"
    "DROP INDEX IF EXISTS idx_measurements_ts_values;"
    "DROP INDEX IF EXISTS idx_measurements_ts;";

// The table name is joined into the SQL text unescaped, so it must be a plain literal from the
// code; the column name is bound. A table that does not exist gives no rows and so reads as false,
// not as an error.
StoreResult<bool> has_column(Db& db, const char* table, const char* column) {
  auto stmt = db.prepare(std::string("SELECT 1 FROM pragma_table_info('") + table + "') WHERE name = ?1");
  if (!stmt.ok()) return util::err(stmt.error());
  stmt->bind_text(1, column);
  auto row = stmt->step();
  if (!row.ok()) return util::err(row.error());
  // The step yields true when it found a row, which is the whole answer; the selected 1 is never
  // read.
  return *row;
}

namespace {

// Runs `batch` when `table` lacks `column`.
StoreResult<void> add_when_missing(Db& db, const char* table, const char* column, const char* batch) {
  // A failed lookup is returned as an error and not taken as a missing column, since adding a
  // column that exists fails.
  auto present = has_column(db, table, column);
  if (!present.ok()) return util::err(present.error());
  if (*present) return {};
  return db.exec(batch);
}

}  // namespace

StoreResult<void> migrate_network_columns(Db& db) {
  struct Step {
    const char* table;
    const char* column;  // stands for its whole group
    const char* batch;
  };
  // ADD COLUMN appends at the end of the table, so the order of these steps fixes the column
  // order. The new columns have no default and allow NULL, which is what rows written earlier hold
  // in them. An incidents table that has net_kind but not path_trace skips its network step and
  // still gets the last two.
  static const Step steps[] = {
      {"measurements", "net_kind",
       "ALTER TABLE measurements ADD COLUMN net_kind INTEGER;"
       "ALTER TABLE measurements ADD COLUMN net_name TEXT;"},
      {"incidents", "net_kind",
       "ALTER TABLE incidents ADD COLUMN net_kind INTEGER;"
       "ALTER TABLE incidents ADD COLUMN net_name TEXT;"
       "ALTER TABLE incidents ADD COLUMN net_vpn INTEGER;"
       "ALTER TABLE incidents ADD COLUMN net_rssi INTEGER;"},
      {"incidents", "path_trace", "ALTER TABLE incidents ADD COLUMN path_trace TEXT;"},
      {"incidents", "evidence_text", "ALTER TABLE incidents ADD COLUMN evidence_text TEXT;"},
  };
  for (const auto& s : steps) {
    auto r = add_when_missing(db, s.table, s.column, s.batch);
    // Steps already done stay in place, and the next open finds their columns and passes over
    // them.
    if (!r.ok()) return r;
  }
  return {};
}

}  // namespace zr::store::schema
