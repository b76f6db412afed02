/*
 * Tests opening, migrating and recovering the SQLite store, replacing a damaged database behind
 * the shared mutex, and giving memory back. Most tests work on real files in a temporary folder: a
 * scope prepares the database and closes its connection, then the store opens the same path and
 * the result is read back with plain SQL. Recovery is judged from outside, by the files left in
 * the folder, by what was printed on stderr and by the error code returned. The memory tests
 * instead read SQLite's own counters and the process's memory map.
 */
#include "store/store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "store/config.h"
#include "store/schema.h"
#include "store/testing/test_support.h"

namespace zr::store {
namespace {

using testing::query_int;
using testing::query_texts;
using testing::TempDir;

// The stream is a temporary, so it is flushed and closed before the function returns and SQLite
// finds the whole content on disk. An existing file is replaced, not appended to.
void write_file(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Ordering by cid gives the columns in the order they stand in the table, so a comparison also
// catches a column added in the wrong place. The table name is pasted into the SQL, so pass plain
// literals only.
std::string columns(Db& db, const std::string& table) {
  return query_texts(db, "SELECT name FROM pragma_table_info('" + table + "') ORDER BY cid");
}

// These lists serve both fresh and migrated databases. A column added to the schema has to be
// added here at the same position, or the tests of both kinds fail.
const char* const kMeasurementColumns = "ts,latency_ms,jitter_ms,loss_pct,net_kind,net_name";
const char* const kIncidentColumns =
    "id,start_ts,end_ts,classification,confidence,peak_latency_ms,peak_jitter_ms,peak_loss_pct,verdict_text,"
    "verdict_culprit,net_kind,net_name,net_vpn,net_rssi,path_trace,evidence_text";

TEST(StoreOpen, FreshFileGetsEveryTableIndexAndSetting) {
  TempDir dir;
  auto store = Store::open(dir.file("zr.sqlite"));
  ASSERT_TRUE(store.ok()) << store.error().text();
  Db& db = store->db();
  // For these freshly made tables rowid order is the order of creation, so this pins the sequence
  // of the schema batch as well as its content.
  EXPECT_EQ(query_texts(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY rowid"),
            "measurements,measurements_1m,incidents,settings,sessions,lag_markers,sample_sums,"
            "sample_hour_sums");
  // The name filter leaves out the indexes SQLite makes by itself, such as those behind a TEXT
  // PRIMARY KEY.
  EXPECT_EQ(
      query_texts(
          db,
          "SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite_%' "
          "ORDER BY rowid"),
      "idx_incidents_start_ts,idx_sessions_start_ts,idx_sessions_bundle,"
      "idx_lag_markers_session,idx_measurements_ts_all,idx_sample_sums_chunk,idx_sample_hour_sums");
  EXPECT_EQ(columns(db, "measurements"), kMeasurementColumns);
  EXPECT_EQ(columns(db, "incidents"), kIncidentColumns);
  EXPECT_EQ(columns(db, "sessions"),
            "id,app_label,bundle_id,kind,confidence,start_ts,end_ts,endpoint_label,endpoint_host,endpoint_port,"
            "net_kind,net_name,net_vpn,net_rssi");
  EXPECT_EQ(columns(db, "lag_markers"), "id,session_id,ts,note");
  // WAL mode is recorded in the file, but settings such as synchronous and foreign_keys belong to
  // the connection. They have to be asked through the store's own connection; a second one would
  // answer with its own defaults.
  EXPECT_EQ(query_texts(db, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(query_int(db, "PRAGMA synchronous"), 1);  // NORMAL
  EXPECT_EQ(query_int(db, "PRAGMA foreign_keys"), 1);
  EXPECT_EQ(query_int(db, "PRAGMA secure_delete"), 2);  // FAST
  EXPECT_EQ(query_int(db, "PRAGMA journal_size_limit"), 4 << 20);
  EXPECT_EQ(query_int(db, "PRAGMA wal_autocheckpoint"), 1000);
}

// Compares the stored SQL text of the whole schema. ALTER TABLE ADD COLUMN rewrites that text, so
// a migration that ran again on an up-to-date file would show here, as would an index dropped and
// made anew in another form.
TEST(StoreOpen, SecondOpenChangesNothing) {
  TempDir dir;
  const std::string path = dir.file("zr.sqlite");
  std::string before;
  {
    auto s = Store::open(path);
    ASSERT_TRUE(s.ok());
    before = query_texts(s->db(), "SELECT sql FROM sqlite_master ORDER BY rowid");
  }
  auto s = Store::open(path);
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(query_texts(s->db(), "SELECT sql FROM sqlite_master ORDER BY rowid"), before);
}

// SQLite enforces foreign keys only when the connection has switched them on, so this checks the
// effect of the setting: deleting the session takes its marker along, and a marker for an unknown
// session is refused.
TEST(StoreOpen, ForeignKeysCascadeFromSessionsToMarkers) {
  auto s = Store::open(":memory:");
  ASSERT_TRUE(s.ok());
  Db& db = s->db();
  ASSERT_TRUE(db.exec("INSERT INTO sessions (id, app_label, bundle_id, kind, confidence, start_ts, endpoint_label, "
                      "endpoint_host, endpoint_port) VALUES ('s', 'A', 'a', 1, 'high', 1, '', '', 0);"
                      "INSERT INTO lag_markers VALUES ('m', 's', 2, 'Felt lag');"
                      "DELETE FROM sessions;")
                  .ok());
  EXPECT_EQ(query_int(db, "SELECT COUNT(*) FROM lag_markers"), 0);
  EXPECT_FALSE(db.exec("INSERT INTO lag_markers VALUES ('m2', 'nope', 2, '')").ok());
}

// ADD COLUMN can only append, so the final column order depends on what the old table already had.
// In the last case evidence_text is present and path_trace is not, so path_trace ends up behind
// it, and the expected list differs from the one for a fresh table.
TEST(StoreOpen, MigrationAddsOnlyTheMissingColumnGroupsLast) {
  struct {
    const char* name;
    const char* old_schema;
    const char* table;
    std::string want;
  } cases[] = {
      {"measurements without network columns",
       "CREATE TABLE measurements (ts INTEGER NOT NULL, latency_ms REAL NOT NULL, jitter_ms REAL NOT NULL, "
       "loss_pct REAL NOT NULL); INSERT INTO measurements VALUES (5, 1, 2, 3);",
       "measurements", kMeasurementColumns},
      {"incidents of the first version",
       "CREATE TABLE incidents (id TEXT PRIMARY KEY, start_ts INTEGER NOT NULL, end_ts INTEGER, classification "
       "INTEGER NOT NULL, confidence REAL NOT NULL, peak_latency_ms REAL NOT NULL, peak_jitter_ms REAL NOT NULL, "
       "peak_loss_pct REAL NOT NULL, verdict_text TEXT NOT NULL, verdict_culprit INTEGER NOT NULL);",
       "incidents", kIncidentColumns},
      {"incidents with network columns but no trace or evidence",
       "CREATE TABLE incidents (id TEXT PRIMARY KEY, start_ts INTEGER NOT NULL, end_ts INTEGER, classification "
       "INTEGER NOT NULL, confidence REAL NOT NULL, peak_latency_ms REAL NOT NULL, peak_jitter_ms REAL NOT NULL, "
       "peak_loss_pct REAL NOT NULL, verdict_text TEXT NOT NULL, verdict_culprit INTEGER NOT NULL, net_kind "
       "INTEGER, net_name TEXT, net_vpn INTEGER, net_rssi INTEGER);",
       "incidents", kIncidentColumns},
      {"incidents with evidence but no trace",
       "CREATE TABLE incidents (id TEXT PRIMARY KEY, start_ts INTEGER NOT NULL, end_ts INTEGER, classification "
       "INTEGER NOT NULL, confidence REAL NOT NULL, peak_latency_ms REAL NOT NULL, peak_jitter_ms REAL NOT NULL, "
       "peak_loss_pct REAL NOT NULL, verdict_text TEXT NOT NULL, verdict_culprit INTEGER NOT NULL, net_kind "
       "INTEGER, net_name TEXT, net_vpn INTEGER, net_rssi INTEGER, evidence_text TEXT);",
       "incidents",
       "id,start_ts,end_ts,classification,confidence,peak_latency_ms,peak_jitter_ms,peak_loss_pct,verdict_text,"
       "verdict_culprit,net_kind,net_name,net_vpn,net_rssi,evidence_text,path_trace"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string path = dir.file("old.sqlite");
    {
      // A raw connection gives a file holding nothing but the old table. It closes at the end of
      // the scope, before the store opens the path.
      auto raw = Db::open(path, schema::open_flags());
      ASSERT_TRUE(raw.ok());
      ASSERT_TRUE(raw->exec(c.old_schema).ok()) << c.name;
    }
    auto s = Store::open(path);
    ASSERT_TRUE(s.ok()) << c.name << ": " << s.error().text();
    EXPECT_EQ(columns(s->db(), c.table), c.want) << c.name;
  }
}

TEST(StoreOpen, OldRowsKeepTheirValuesAndGetNullInAddedColumns) {
  TempDir dir;
  const std::string path = dir.file("old.sqlite");
  {
    auto raw = Db::open(path, schema::open_flags());
    ASSERT_TRUE(raw->exec("CREATE TABLE measurements (ts INTEGER NOT NULL, latency_ms REAL NOT NULL, jitter_ms REAL "
                          "NOT NULL, loss_pct REAL NOT NULL); INSERT INTO measurements VALUES (5, 1, 2, 3);")
                    .ok());
  }
  auto s = Store::open(path);
  ASSERT_TRUE(s.ok());
  // One row is counted only if the time survived and both added columns are NULL in that same row;
  // a lost or rewritten row gives 0.
  EXPECT_EQ(query_int(s->db(), "SELECT COUNT(*) FROM measurements WHERE ts = 5 AND net_kind IS NULL AND net_name "
                               "IS NULL"),
            1);
}

TEST(StoreOpen, TheOldTimeIndexGoesAndTimeSearchesUseTheTimeIndex) {
  TempDir dir;
  const std::string path = dir.file("old.sqlite");
  {
    auto raw = Db::open(path, schema::open_flags());
    ASSERT_TRUE(raw->exec("CREATE TABLE measurements (ts INTEGER NOT NULL, latency_ms REAL NOT NULL, jitter_ms REAL "
                          "NOT NULL, loss_pct REAL NOT NULL); CREATE INDEX idx_measurements_ts ON measurements(ts);"
                          "INSERT INTO measurements VALUES (5, 1, 2, 3);")
                    .ok());
  }
  auto s = Store::open(path);
  ASSERT_TRUE(s.ok()) << s.error().text();
  EXPECT_EQ(query_int(s->db(), "SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_measurements_ts'"), 0);
  EXPECT_EQ(query_int(s->db(), "SELECT COUNT(*) FROM measurements WHERE ts = 5"), 1);
  // Ranges on time (reads, the retention sweep's deletions) still search.
  for (const char* sql : {"EXPLAIN QUERY PLAN SELECT MAX(ts) FROM measurements WHERE ts >= 1",
                          "EXPLAIN QUERY PLAN DELETE FROM measurements WHERE ts < 1"}) {
    std::string plan;
    auto stmt = s->db().prepare(sql);
    ASSERT_TRUE(stmt.ok()) << sql;
    // The loop ends at the last row or at an error. Column 3 of EXPLAIN QUERY PLAN is the readable
    // detail, after the id, the parent and an unused column.
    while (true) {
      auto row = stmt->step();
      if (!row.ok() || !*row) break;
      if (auto detail = stmt->get_text(3); detail.ok()) plan += *detail + ";";
    }
    // The "(ts" after the index name matters: SQLite prints the constrained columns there only for
    // a search. A walk through the whole index would name the index without them and fail the
    // test.
    EXPECT_NE(plan.find("INDEX idx_measurements_ts_all (ts"), std::string::npos) << sql << ": " << plan;
  }
}

// The bytes ff and fe never occur in valid UTF-8, so a conversion anywhere on the way would change
// the name. Reopening alone could not show that, since both opens would convert alike; the check
// that the exact name exists does.
TEST(StoreOpen, PathThatIsNotUtf8IsOpenedAsItIs) {
  TempDir dir;
  const std::string path = dir.file("zr-\xff\xfe.sqlite");
  {
    auto s = Store::open_or_recover(path);
    ASSERT_TRUE(s.ok()) << s.error().text();
    ASSERT_TRUE(s->db().exec("INSERT INTO settings VALUES ('k', 'v')").ok());
  }
  EXPECT_TRUE(std::filesystem::exists(path));
  auto again = Store::open(path);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(query_texts(again->db(), "SELECT value FROM settings"), "v");
}

// Every file in `dir` whose name starts with "zr.sqlite.corrupt-".
std::vector<std::string> asides(const TempDir& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    std::string name = e.path().filename().string();
    if (name.rfind("zr.sqlite.corrupt-", 0) == 0) out.push_back(name);
  }
  // Directory order is unspecified. After sorting, a database name comes directly before its own
  // "-shm" and "-wal", because it is their prefix, and these come before a ".1" name, because '-'
  // sorts before '.'.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(StoreRecover, JunkFileWithWalAndShmIsMovedAsideWholeAndAFreshDatabaseCreated) {
  TempDir dir;
  const std::string path = dir.file("zr.sqlite");
  // The file does not begin with SQLite's header string, so it is refused as not a database, which
  // is one of the errors that allow moving it aside.
  write_file(path, std::string(8192, 'x'));
  write_file(path + "-wal", "junk wal");
  write_file(path + "-shm", "junk shm");

  ::testing::internal::CaptureStderr();
  auto s = Store::open_or_recover(path);
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(s.ok()) << s.error().text();

  auto names = asides(dir);
  ASSERT_EQ(names.size(), 3u) << err;
  const std::string aside = dir.file(names[0]);  // sorts before its -shm and -wal
  EXPECT_EQ(names[1], names[0] + "-shm");
  EXPECT_EQ(names[2], names[0] + "-wal");
  EXPECT_EQ(read_file(aside), std::string(8192, 'x'));
  EXPECT_EQ(read_file(aside + "-wal"), "junk wal");
  EXPECT_TRUE(std::filesystem::exists(aside + "-shm"));  // SQLite rewrites the index itself
  // The whole text is compared, so an extra line about a companion file or a second attempt would
  // fail the test too.
  EXPECT_EQ(err, "[zr-daemon] store open failed (SQLite error: file is not a database); moving DB aside to " + aside +
                     " and retrying with a fresh database\n");
  EXPECT_EQ(query_int(s->db(), "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'"), 8);
}

// A database whose damaged pages lie among old rows opens and answers recent
// queries; only the quick check finds it. It is set aside like any unusable
// file, and the user's settings go on in the fresh one.
TEST(StoreRecover, DamagedPagesFoundByTheQuickCheckAreSetAsideWithTheSettingsCarriedOver) {
  TempDir dir;
  const std::string path = dir.file("zr.sqlite");
  {
    auto s = Store::open(path);
    ASSERT_TRUE(s.ok());
    // The recursion yields i from 0 to 20000, which is 20001 rows, so the table spreads over many
    // leaf pages and one of them can be damaged without touching those that opening reads.
    ASSERT_TRUE(
        s->db()
            .exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                  "INSERT INTO measurements (ts, latency_ms, jitter_ms, loss_pct) SELECT i, 20, 1, "
                  "0 FROM n")
            .ok());
    auto config = default_config();
    config.mutable_logs()->set_retention_hours(168);
    ASSERT_TRUE(save_config_sync(*s, config).ok());
  }
  // The scope above has closed the connection, so no open cache or write-ahead log stands between
  // this change to the file and the next open.
  ASSERT_TRUE(testing::damage_leaf_page(path, "measurements", 20));
  {
    // This open has to succeed: it proves that the steps of a plain open miss the damage, so the
    // recovery below can only come from the quick check.
    auto plain = Store::open(path);  // what start-up used to settle for
    ASSERT_TRUE(plain.ok());
  }

  ::testing::internal::CaptureStderr();
  auto s = Store::open_or_recover(path);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(s.ok()) << s.error().text();
  // With its -wal and -shm, under the same name.
  ASSERT_GE(asides(dir).size(), 1u) << err;
  EXPECT_EQ(s->set_aside(), dir.file(asides(dir)[0]));
  // rfind with position 0 is a starts-with test. All names begin with the first one, so there was
  // a single move and the companions share its name.
  for (const auto& name : asides(dir)) EXPECT_EQ(name.rfind(asides(dir)[0], 0), 0u) << name;
  // Only the beginning is compared, since the rest carries the finding of the quick check, which
  // depends on the damaged page.
  EXPECT_EQ(err.rfind("[zr-daemon] store open failed (SQLite error: database disk image is "
                      "malformed (quick_check: ",
                      0),
            0u)
      << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(query_int(s->db(), "SELECT COUNT(*) FROM measurements"), 0);
  EXPECT_EQ(load_config_sync(*s).logs().retention_hours(), 168u);
  EXPECT_EQ(query_texts(s->db(), "PRAGMA integrity_check"), "ok");
}

// Damage met by any operation while the service runs (a corrupt read, not
// only the sweep's) replaces the store before the mutex is released; the
// handler hears of it once, and the next operation runs on the fresh file.
TEST(SharedStoreDamage, ACorruptReadSetsTheDatabaseAsideOnceWithTheSettingsKept) {
  TempDir dir;
  const std::string path = dir.file("zr.sqlite");
  {
    auto s = Store::open(path);
    ASSERT_TRUE(s.ok());
    ASSERT_TRUE(
        s->db()
            .exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                  "INSERT INTO measurements (ts, latency_ms, jitter_ms, loss_pct) SELECT i, 20, 1, "
                  "0 FROM n")
            .ok());
    auto config = default_config();
    config.mutable_logs()->set_retention_hours(48);
    ASSERT_TRUE(save_config_sync(*s, config).ok());
  }
  auto opened = Store::open_or_recover(path);
  ASSERT_TRUE(opened.ok());
  SharedStore shared(std::move(*opened));
  std::vector<StoreResult<std::string>> heard;
  // The handler runs inside with(), while the mutex is held, so it only records the outcome;
  // calling with() from it would lock the same mutex again.
  shared.on_damage([&](const StoreResult<std::string>& aside) { heard.push_back(aside); });
  // Empties the page cache before the file is damaged, so that the sum below has to read the pages
  // from the file instead of being answered from good copies in memory.
  shared.with([](Store& s) { s.release_memory(); });
  ASSERT_TRUE(testing::damage_leaf_page(path, "measurements", 20));

  const int64_t sum = shared.with(
      [](Store& s) { return query_int(s.db(), "SELECT SUM(latency_ms) FROM measurements"); });
  EXPECT_EQ(sum, -1);  // the read failed
  // No waiting is needed: the check object in with() is declared after the lock, so it is
  // destroyed first, and the replacement and the handler are finished before the mutex is released
  // and with() returns.
  ASSERT_EQ(heard.size(), 1u);
  ASSERT_TRUE(heard[0].ok()) << heard[0].error().text();
  EXPECT_EQ(heard[0]->rfind(path + ".corrupt-", 0), 0u);
  EXPECT_TRUE(std::filesystem::exists(*heard[0]));

  shared.with([](Store& s) {
    EXPECT_EQ(query_int(s.db(), "SELECT COUNT(*) FROM measurements"), 0);
    EXPECT_EQ(load_config_sync(s).logs().retention_hours(), 48u);
  });
  // The second operation met no damage on the fresh file, so the count stays at one.
  EXPECT_EQ(heard.size(), 1u);
}

// With no -wal or -shm beside the file, one aside and one printed line are expected: a companion
// that does not exist is not reported as a failed rename.
TEST(StoreRecover, WithoutCompanionFilesOnlyTheDatabaseMovesAndNothingElseIsSaid) {
  TempDir dir;
  const std::string path = dir.file("zr.sqlite");
  write_file(path, "not a database, clearly, and long enough to have a header");
  ::testing::internal::CaptureStderr();
  auto s = Store::open_or_recover(path);
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(asides(dir).size(), 1u);
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

TEST(StoreRecover, AnAsideNeverReplacesAnEarlierOne) {
  TempDir dir;
  const std::string path = dir.file("zr.sqlite");
  // The time is a parameter, so clashes can be staged without the clock: the plain name is free,
  // then a lone -wal takes it and ".1" is chosen, then ".1" is taken and ".2" is chosen.
  EXPECT_EQ(detail::aside_name(path, 1700000000), path + ".corrupt-1700000000");
  write_file(path + ".corrupt-1700000000-wal", "");  // a companion alone still takes the name
  EXPECT_EQ(detail::aside_name(path, 1700000000), path + ".corrupt-1700000000.1");
  write_file(path + ".corrupt-1700000000.1", "");
  EXPECT_EQ(detail::aside_name(path, 1700000000), path + ".corrupt-1700000000.2");

  // Two recoveries (usually within one second) keep both damaged files.
  std::filesystem::remove_all(dir.path());
  std::filesystem::create_directory(dir.path());
  for (const char* junk : {"first junk file, not sqlite", "second junk file, not sqlite"}) {
    write_file(path, junk);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(Store::open_or_recover(path).ok());
    ::testing::internal::GetCapturedStderr();
    // The fresh database goes with its companions; a -wal or -shm left here would be moved aside
    // with the second junk file and raise the count above two. Removing a file that does not exist
    // is no error.
    std::filesystem::remove(path);
    std::filesystem::remove(path + "-wal");
    std::filesystem::remove(path + "-shm");
  }
  auto names = asides(dir);
  ASSERT_EQ(names.size(), 2u);
  // Compared as a set, because the test is about neither content being lost, not about which name
  // each one got.
  std::set<std::string> contents{read_file(dir.file(names[0])), read_file(dir.file(names[1]))};
  EXPECT_EQ(contents, (std::set<std::string>{"first junk file, not sqlite", "second junk file, not sqlite"}));
}

// The two cases fail at different steps. In the first the table found lacks a column that an index
// needs; in the second the network columns count as missing, yet net_name is already there. Both
// are errors in our own statements, not corruption, and still lead to recovery.
TEST(StoreRecover, TablesThatRefuseOurSchemaAreMovedAside) {
  struct {
    const char* name;
    const char* schema;
  } cases[] = {
      {"incidents without start_ts (index creation fails)", "CREATE TABLE incidents (id TEXT PRIMARY KEY);"},
      {"incidents with net_name but without net_kind (migration fails)",
       "CREATE TABLE incidents (id TEXT PRIMARY KEY, start_ts INTEGER NOT NULL, end_ts INTEGER, classification "
       "INTEGER NOT NULL, confidence REAL NOT NULL, peak_latency_ms REAL NOT NULL, peak_jitter_ms REAL NOT NULL, "
       "peak_loss_pct REAL NOT NULL, verdict_text TEXT NOT NULL, verdict_culprit INTEGER NOT NULL, net_name TEXT);"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string path = dir.file("zr.sqlite");
    {
      auto raw = Db::open(path, schema::open_flags());
      ASSERT_TRUE(raw->exec(c.schema).ok());
    }
    ::testing::internal::CaptureStderr();
    auto s = Store::open_or_recover(path);
    std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(s.ok()) << c.name << ": " << s.error().text();
    EXPECT_EQ(asides(dir).size(), 3u) << c.name;  // it had switched to WAL: its companions go along
    EXPECT_NE(err.find("moving DB aside"), std::string::npos) << c.name;
    EXPECT_EQ(columns(s->db(), "incidents"), kIncidentColumns) << c.name;
  }
}

TEST(StoreRecover, AFolderThatCannotHoldTheFileIsFatalAndNothingMoves) {
  TempDir dir;
  ::testing::internal::CaptureStderr();
  auto s = Store::open_or_recover(dir.file("missing/zr.sqlite"));
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(s.ok());
  // SQLite does not create folders, so the connection itself fails. This error says nothing about
  // the content of a file, so it is passed on without a move or a message.
  EXPECT_EQ(s.error().primary_code(), SQLITE_CANTOPEN);
  EXPECT_EQ(err, "");
}

TEST(StoreRecover, MemoryDatabaseOpens) {
  auto s = Store::open_or_recover(":memory:");
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(query_int(s->db(), "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'"), 8);
}

// A rollback-journal database held under BEGIN EXCLUSIVE by another process
// cannot be switched to WAL: after the 5 s busy wait the open fails BUSY.
// That database is fine and must stay where it is.
TEST(StoreRecover, BusyDatabaseIsNotMovedAsideAndTheFailureIsReturned) {
  TempDir dir;
  const std::string path = dir.file("zr.sqlite");
  {
    // Opened raw, the file keeps its rollback journal, which the store then has to switch to WAL.
    // The connection is closed before the fork, as a SQLite connection must not be carried into a
    // child process.
    auto raw = Db::open(path, schema::open_flags());
    ASSERT_TRUE(raw->exec("CREATE TABLE keepme (v INTEGER); INSERT INTO keepme VALUES (42);").ok());
  }
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) _exit(2);
    // The lock lasts as long as this transaction, which is never committed. The child leaves
    // through _exit so that it does not run the test program's exit handlers.
    if (sqlite3_exec(db, "BEGIN EXCLUSIVE; INSERT INTO keepme VALUES (1);", nullptr, nullptr, nullptr) != SQLITE_OK) {
      _exit(3);
    }
    (void)!write(ready[1], "r", 1);
    pause();
    _exit(0);
  }
  // With the parent's write end closed, a child that exits early ends the pipe, and the read below
  // returns 0 and fails the test instead of waiting forever. A byte arrives only once the lock is
  // held.
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);

  ::testing::internal::CaptureStderr();
  auto started = std::chrono::steady_clock::now();
  auto s = Store::open_or_recover(path);
  auto waited = std::chrono::steady_clock::now() - started;
  std::string err = ::testing::internal::GetCapturedStderr();
  // The child is killed and reaped before the first assertion on the result, so a failing one
  // cannot leave it behind holding the lock.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);

  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().primary_code(), SQLITE_BUSY) << s.error().text();
  // Slightly less than the full 5 s, so that small timing differences do not fail the test, while
  // a missing busy wait still does.
  EXPECT_GE(waited, std::chrono::milliseconds(4500));
  EXPECT_EQ(err, "");
  EXPECT_TRUE(asides(dir).empty());
  // The child's insert was never committed, so SQLite discards it, and the database opens normally
  // with its old row once the lock is gone.
  auto after = Store::open(path);
  ASSERT_TRUE(after.ok()) << after.error().text();
  EXPECT_EQ(query_int(after->db(), "SELECT v FROM keepme"), 42);
}

// What one question costs SQLite's page cache: bytes held, and pages it had
// to read from the file.
struct CacheUse {
  int held = 0;
  int misses = 0;
};

CacheUse cache_after(Db& db, const std::string& sql) {
  int cur = 0, high = 0;
  // The last argument, 1, resets the miss counter, so the later reading covers this query alone.
  // The readings after the query pass 0 and leave the counters as they are.
  sqlite3_db_status(db.raw(), SQLITE_DBSTATUS_CACHE_MISS, &cur, &high, 1);
  query_int(db, sql);
  CacheUse use;
  sqlite3_db_status(db.raw(), SQLITE_DBSTATUS_CACHE_MISS, &use.misses, &high, 0);
  sqlite3_db_status(db.raw(), SQLITE_DBSTATUS_CACHE_USED, &use.held, &high, 0);
  return use;
}

TEST(StoreRelease, KeepsOnlyTheMostRecentlyReadPagesUpToTheLimit) {
  TempDir dir;
  auto store = Store::open(dir.file("zr.sqlite"));
  ASSERT_TRUE(store.ok()) << store.error().text();
  Db& db = store->db();
  // About 1.5 MB that a sweep reads once, and a small table every question reads.
  ASSERT_TRUE(db.exec("CREATE TABLE old_pages(v BLOB); CREATE TABLE hot(v INTEGER);"
                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500)"
                      " INSERT INTO old_pages SELECT randomblob(1000) FROM n;"
                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)"
                      " INSERT INTO hot SELECT i FROM n;")
                  .ok());
  const std::string old_read = "SELECT sum(length(v)) FROM old_pages";
  const std::string hot_read = "SELECT sum(v) FROM hot";
  const int configured = static_cast<int>(query_int(db, "PRAGMA cache_size"));

  struct Case {
    const char* name;
    size_t keep;
    bool hot_kept;
  };
  for (const Case& c : {Case{"all given back", 0, false}, Case{"256 KiB kept", 256 * 1024, true}}) {
    SCOPED_TRACE(c.name);
    // The order decides the outcome: the big table is read first and the small one last, so the
    // small table's pages are the most recently used and the ones a limited release should keep.
    cache_after(db, old_read);
    const CacheUse full = cache_after(db, hot_read);
    ASSERT_GT(full.held, 1'000'000);
    store->release_memory(c.keep);
    const CacheUse again = cache_after(db, hot_read);
    // Measured after the hot read, so the extra 64 KiB leaves room for what that read brings back
    // in: at most 65536 bytes when nothing is kept, 327680 when 256 KiB are.
    EXPECT_LE(again.held, static_cast<int>(c.keep) + 64 * 1024);
    if (c.hot_kept) {
      EXPECT_EQ(again.misses, 0) << "the pages read last stay";
      EXPECT_GT(again.held, 0);
    } else {
      EXPECT_GT(again.misses, 0);
    }
    EXPECT_EQ(query_int(db, "PRAGMA cache_size"), configured);
  }
  // The limit is back where it was: the cache fills again.
  cache_after(db, old_read);
  EXPECT_GT(cache_after(db, hot_read).held, 1'000'000);
}

// KiB of `path` resident in this process through its mappings.
long mapped_kib(const std::string& path) {
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool ours = false;
  long kib = 0;
  while (std::getline(smaps, line)) {
    // A mapping's first line starts with its address range, as in "7f12ab340000-7f12ab780000",
    // with the dash at index 12. The first character alone would not do: "Anonymous:" also starts
    // with a hex digit, but has no dash.
    if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < 16) {
      // The path has to end the line, so the mappings of the -wal and -shm files are not counted.
      // The length test comes first because the unsigned subtraction would wrap on a shorter line.
      ours = line.size() >= path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0;
    } else if (ours && line.rfind("Rss:", 0) == 0) {
      kib += std::stol(line.substr(4));
    }
  }
  return kib;
}

// History reads come through a mapping of the file (no second copy of the
// pages in our heap); the pages they made resident are given back with the
// rest, and reads map the file again afterwards.
TEST(StoreRelease, ReadsMapTheFileAndTheReleaseGivesBackWhatTheyMadeResident) {
  TempDir dir;
  const std::string path = dir.file("zr.sqlite");
  auto store = Store::open(path);
  ASSERT_TRUE(store.ok()) << store.error().text();
  Db& db = store->db();
  // The checkpoint moves the rows out of the write-ahead log. Only the database file is read
  // through the mapping; pages still in the log would be copied to the heap, and the mapped size
  // would stay small.
  ASSERT_TRUE(db.exec("CREATE TABLE old_pages(v BLOB);"
                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500)"
                      " INSERT INTO old_pages SELECT randomblob(1000) FROM n;"
                      "PRAGMA wal_checkpoint(TRUNCATE);")
                  .ok());
  const std::string read = "SELECT sum(length(v)) FROM old_pages";
  // Drops the pages that writing left in the cache, so the next read has to go through the
  // mapping.
  store->release_memory();
  EXPECT_EQ(query_int(db, read), 1'500'000);
  // The blobs alone are 1500 times 1000 bytes, about 1465 KiB, so more than 1000 KiB must be
  // resident after a full read.
  EXPECT_GT(mapped_kib(path), 1000);
  store->release_memory(256 * 1024);
  // Zero although 256 KiB may be kept: that allowance is for the page cache, not for the mapping.
  EXPECT_EQ(mapped_kib(path), 0);
  EXPECT_EQ(query_int(db, read), 1'500'000);
  EXPECT_GT(mapped_kib(path), 1000);
}

}  // namespace
}  // namespace zr::store
