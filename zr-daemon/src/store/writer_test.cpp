/*
 * Tests the store writer against real SQLite databases: in memory for most cases, in a temporary
 * folder where the size of the journal or the bytes on disk matter. Each test writes through the
 * writer's functions and then reads the result back, with plain SQL or as an IncidentRow. Failures
 * are provoked by triggers that refuse one chosen row or table, which shows that the work done
 * before the refusal is rolled back and no transaction stays open.
 */
#include "store/writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "store/config.h"
#include "store/incident_row.h"
#include "store/rows.h"
#include "store/testing/test_support.h"

namespace zr::store {
namespace {

using testing::query_int;
using testing::query_texts;

// SQLite gives each opening of ":memory:" a private database, so tests share no rows.
Store memory_store() {
  auto s = Store::open(":memory:");
  EXPECT_TRUE(s.ok());
  return std::move(s).value();
}

// The shape insert_samples expects of its elements: `.measurement`, and a `.network` that can be
// tested and dereferenced.
struct Sample {
  model::Measurement measurement;
  std::optional<korvanelle::v1::NetworkContext> network;
};

// Without `rssi` the field stays unset instead of 0, which lets a test tell a missing signal from
// a measured one.
korvanelle::v1::NetworkContext wifi(const std::string& name, std::optional<int> rssi = std::nullopt) {
  korvanelle::v1::NetworkContext ctx;
  ctx.set_kind(korvanelle::v1::INTERFACE_KIND_WIFI);
  ctx.set_name(name);
  ctx.set_vpn(true);
  if (rssi) ctx.set_rssi_dbm(*rssi);
  ctx.set_channel(36);  // never stored
  return ctx;
}

// Reads the row back through the store's own column list and decoder. A row that does not decode
// fails the test but yields an empty IncidentRow, so the caller's other expectations still run.
IncidentRow read_incident(Store& s, const std::string& id) {
  auto stmt = s.db().prepare(std::string(kIncidentSelect) + "FROM incidents WHERE id = ?1");
  stmt->bind_text(1, id);
  EXPECT_TRUE(*stmt->step());
  auto row = row_to_incident(*stmt);
  EXPECT_TRUE(row.ok()) << row.error().text();
  return row.ok() ? std::move(row).value() : IncidentRow{};
}

TEST(SampleBatch, StoresEveryRowWithTheContextsKindAndName) {
  Store s = memory_store();
  std::vector<Sample> batch = {
      {{1000, 12.5f, 1.25f, 0.0f}, std::nullopt},
      {{1200, 13.0f, 1.5f, 50.0f}, wifi("Home")},
      {{1400, 0.0f, 0.0f, 100.0f}, std::nullopt},
  };
  ASSERT_TRUE(insert_samples(s, batch).ok());
  // In SQL, joining NULL with || makes the whole text NULL, hence the COALESCE on the two columns
  // that may be empty. The sample values, such as 12.5 and 1.25, are exact in binary, so they
  // print without float noise.
  EXPECT_EQ(query_texts(s.db(), "SELECT ts || ':' || latency_ms || ':' || jitter_ms || ':' || loss_pct || ':' || "
                                "COALESCE(net_kind, 'null') || ':' || COALESCE(net_name, 'null') FROM measurements "
                                "ORDER BY ts"),
            "1000:12.5:1.25:0.0:null:null,1200:13.0:1.5:50.0:1:Home,1400:0.0:0.0:100.0:null:null");
}

TEST(SampleBatch, AFailingInsertKeepsNoneOfTheBatch) {
  Store s = memory_store();
  // Refuses only the second sample, so the first is already inserted when the batch fails and has
  // to be undone.
  ASSERT_TRUE(s.db().exec("CREATE TRIGGER refuse BEFORE INSERT ON measurements WHEN NEW.ts = 2 "
                          "BEGIN SELECT RAISE(ABORT, 'refused'); END").ok());
  std::vector<Sample> batch = {{{1, 1, 1, 0}, {}}, {{2, 1, 1, 0}, {}}, {{3, 1, 1, 0}, {}}};
  auto r = insert_samples(s, batch);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "SQLite error: refused");
  EXPECT_EQ(query_int(s.db(), "SELECT COUNT(*) FROM measurements"), 0);
  // A transaction left open would make the next batch's begin() fail.
  EXPECT_FALSE(s.db().in_transaction());
  // The next batch is unaffected.
  std::vector<Sample> next = {{{4, 1, 1, 0}, {}}};
  EXPECT_TRUE(insert_samples(s, next).ok());
  EXPECT_EQ(query_int(s.db(), "SELECT COUNT(*) FROM measurements"), 1);
}

// Hours of monitoring as the writer commits them: the journal is folded into
// the database file as it goes, at about 4 MiB, never much before (disk
// writes) and never much after (the journal's size).
TEST(SampleBatch, CommitsKeepTheJournalSmallAndTheHistoryInTheDatabaseFile) {
  testing::TempDir dir;
  const std::string path = dir.file("zr.sqlite");
  auto s = Store::open(path);
  ASSERT_TRUE(s.ok()) << s.error().text();
  // A file that does not exist counts as 0 bytes instead of throwing.
  auto size = [](const std::string& p) {
    std::error_code ec;
    const auto n = std::filesystem::file_size(p, ec);
    return ec ? uintmax_t{0} : n;
  };
  const auto home = wifi("Home", -60);
  // The peak is checked against two bounds below: at most 9 MiB / 2 = 4,718,592 bytes and at least
  // 7 MiB / 2 = 3,670,016 bytes, a band around the 4 MiB target.
  uintmax_t largest_journal = 0;
  uint64_t ts = 1'700'000'000'000;
  // Enough minute batches for the journal to pass its checkpoint size
  // more than once.
  constexpr int kCommits = 600;
  for (int commit = 0; commit < kCommits; ++commit) {
    std::vector<Sample> batch;
    // Samples are 200 ms apart, so a commit covers 200 * 200 ms = 40 s and the 600 commits span
    // 24,000 s, or 6 h 40 min. `ts` runs on across commits, so no time repeats.
    for (int i = 0; i < 200; ++i, ts += 200) batch.push_back({{ts, 20.0f + i % 7, 1.5f, 0.0f}, home});
    ASSERT_TRUE(insert_samples(*s, batch).ok());
    // Measured after every commit, as the final size alone could miss the peak.
    largest_journal = std::max(largest_journal, size(path + "-wal"));
  }
  // 1,000 pages and their frame headers, plus the commit that went past them.
  EXPECT_LE(largest_journal, (uintmax_t{9} << 20) / 2);
  // Nor checkpointed much sooner: each checkpoint copies again the pages
  // every commit changes, so frequent ones cost disk writes.
  EXPECT_GE(largest_journal, (uintmax_t{7} << 20) / 2);
  // Most of what was written is in the database file, not only the journal.
  EXPECT_GE(size(path), uintmax_t{4} << 20);
  // 600 * 200 = 120,000 rows: the checkpoints lost none.
  EXPECT_EQ(query_int(s->db(), "SELECT COUNT(*) FROM measurements"), kCommits * 200);
}

TEST(SampleBatch, EmptyBatchRunsNoStatement) {
  Store s = memory_store();
  ASSERT_TRUE(s.db().exec("DROP TABLE measurements").ok());  // any statement would fail now
  // Succeeds because insert_samples returns before SampleBatch::begin, which would have to prepare
  // an insert into the dropped table.
  EXPECT_TRUE(insert_samples(s, std::vector<Sample>{}).ok());
}

// An incident still open: end_ts and peak.latency_ms are left unset, which the first half of the
// upsert test relies on. The id is fixed, so calling this again names the same row.
incident::Incident sample_incident() {
  incident::Incident inc;
  inc.id = "incident-1765500000000-1";
  inc.start_ts = 1'765'500'000'000;
  inc.incident_class = model::IncidentKind::IspOrUpstream;
  inc.culprit = model::CulpritCode::IspOrUpstream;
  inc.confidence = 0.7f;
  inc.peak.jitter_ms = 4.5f;
  inc.peak.loss_pct = 30.0f;
  inc.verdict = "Your internet provider is dropping packets";
  inc.evidence = {{"Router reachable", true}, {"Internet reachable", false}};
  return inc;
}

TEST(IncidentUpsert, FirstWriteInsertsLaterWritesReplaceAllButThePathTrace) {
  Store s = memory_store();
  incident::Incident inc = sample_incident();
  ASSERT_TRUE(upsert_incident(s, inc, nullptr).ok());

  IncidentRow row = read_incident(s, inc.id);
  EXPECT_FALSE(row.end_ts);
  // The stored numbers are written out, so a change in how the model's codes map to numbers shows
  // up here.
  EXPECT_EQ(row.classification, 2);
  EXPECT_EQ(row.verdict_culprit, 3);
  EXPECT_FLOAT_EQ(row.peak_latency_ms, 0.0f);  // none measured
  // One line per evidence item, the flag as 1 or 0 before the bar, with no newline after the last.
  EXPECT_EQ(row.evidence_text, "1|Router reachable\n0|Internet reachable");
  EXPECT_FALSE(row.net_kind);
  EXPECT_FALSE(row.net_name);
  EXPECT_FALSE(row.net_vpn);
  EXPECT_FALSE(row.net_rssi);

  // Stored between the two upserts, so that the second has a trace it could wrongly erase.
  ASSERT_TRUE(set_path_trace(s, inc.id, "1,192.0.2.1,1.2,0\n2,198.51.100.1,8.0,1").ok());

  inc.end_ts = inc.start_ts + 60'000;
  inc.peak.latency_ms = 180.0f;
  inc.culprit = model::CulpritCode::Server;
  // Emptied evidence must replace the old lines with an empty text, not leave them in place.
  inc.evidence.clear();
  auto ctx = wifi("Café", -67);
  ASSERT_TRUE(upsert_incident(s, inc, &ctx).ok());

  row = read_incident(s, inc.id);
  EXPECT_EQ(row.end_ts, static_cast<int64_t>(inc.start_ts + 60'000));
  EXPECT_FLOAT_EQ(row.peak_latency_ms, 180.0f);
  EXPECT_EQ(row.verdict_culprit, 2);
  EXPECT_EQ(row.evidence_text, "");
  EXPECT_EQ(row.net_kind, 1);
  EXPECT_EQ(row.net_name, "Café");
  EXPECT_EQ(row.net_vpn, true);
  EXPECT_EQ(row.net_rssi, -67);
  EXPECT_EQ(row.path_trace, "1,192.0.2.1,1.2,0\n2,198.51.100.1,8.0,1");
  // One row shows that the second write updated the first instead of adding to it.
  EXPECT_EQ(query_int(s.db(), "SELECT COUNT(*) FROM incidents"), 1);
}

TEST(IncidentUpsert, ContextWithoutSignalStoresNullRssi) {
  Store s = memory_store();
  auto ctx = wifi("Home");
  ASSERT_TRUE(upsert_incident(s, sample_incident(), &ctx).ok());
  IncidentRow row = read_incident(s, sample_incident().id);
  EXPECT_EQ(row.net_kind, 1);
  EXPECT_FALSE(row.net_rssi);
}

TEST(PathTrace, UnknownIncidentChangesNothingAndIsNoError) {
  Store s = memory_store();
  ASSERT_TRUE(upsert_incident(s, sample_incident(), nullptr).ok());
  EXPECT_TRUE(set_path_trace(s, "incident-0-0", "1,192.0.2.1,1.0,1").ok());
  // Covers the incident that does exist as well: its trace must still be NULL.
  EXPECT_EQ(query_int(s.db(), "SELECT COUNT(*) FROM incidents WHERE path_trace IS NOT NULL"), 0);
}

// Puts exactly one row in each of the five tables that history_rows counts, so a full history
// totals 5. A failed ASSERT leaves only this helper, not the test that called it.
void seed_history(Store& s) {
  std::vector<Sample> batch = {{{1, 1, 1, 0}, {}}};
  ASSERT_TRUE(insert_samples(s, batch).ok());
  ASSERT_TRUE(upsert_incident(s, sample_incident(), nullptr).ok());
  ASSERT_TRUE(s.db().exec(
      "INSERT INTO measurements_1m VALUES (60000, 1, 1, 0);"
      "INSERT INTO sessions (id, app_label, bundle_id, kind, confidence, start_ts, endpoint_label, endpoint_host, "
      "endpoint_port) VALUES ('session-1-1', 'Game', 'com.example.game', 1, 'high', 1, '', '', 0);"
      "INSERT INTO lag_markers VALUES ('marker-2-0', 'session-1-1', 2, 'Felt lag');").ok());
}

// A query that fails gives -1 from query_int, which cannot pass for the 0 of an emptied history.
int64_t history_rows(Store& s) {
  return query_int(s.db(), "SELECT (SELECT COUNT(*) FROM measurements) + (SELECT COUNT(*) FROM measurements_1m) + "
                           "(SELECT COUNT(*) FROM incidents) + (SELECT COUNT(*) FROM sessions) + "
                           "(SELECT COUNT(*) FROM lag_markers)");
}

TEST(ClearHistory, EmptiesTheFiveTablesAndKeepsTheConfiguration) {
  Store s = memory_store();
  seed_history(s);
  auto config = store::default_config();
  config.mutable_logs()->set_retention_hours(48);
  ASSERT_TRUE(store::save_config_sync(s, config).ok());

  ASSERT_TRUE(clear_history(s).ok());
  EXPECT_EQ(history_rows(s), 0);
  EXPECT_EQ(store::load_config_sync(s).logs().retention_hours(), 48u);
}

TEST(ClearHistory, AFailureClearsNothing) {
  Store s = memory_store();
  seed_history(s);
  // delete_everything reaches sessions after measurements, measurements_1m, incidents and
  // lag_markers, so four tables are already empty when this fires. It fires per row, so it needs
  // the seeded session.
  ASSERT_TRUE(s.db().exec("CREATE TRIGGER refuse BEFORE DELETE ON sessions BEGIN SELECT RAISE(ABORT, 'refused'); END")
                  .ok());
  auto r = clear_history(s);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "SQLite error: refused");
  EXPECT_EQ(history_rows(s), 5);  // the tables before the failing one are intact too
  EXPECT_FALSE(s.db().in_transaction());
}

TEST(ClearHistory, OverwritesWhatItClearsWhereRoutineDeletionsLeaveFreedPages) {
  testing::TempDir dir;
  const std::string path = dir.file("zr.sqlite");
  const std::string label(120, 'q');  // a mark of the cleared rows, spread over many pages
  // Looks in the database file and in its journal, since a page's content may sit in either; a
  // missing journal adds nothing.
  auto file_holds_label = [&] {
    std::string bytes;
    for (const char* suffix : {"", "-wal"}) {
      std::ifstream in(path + suffix, std::ios::binary);
      bytes += std::string(std::istreambuf_iterator<char>(in), {});
    }
    return bytes.find(label) != std::string::npos;
  };
  auto s = Store::open(path);
  ASSERT_TRUE(s.ok()) << s.error().text();
  // 300 labels of 120 bytes are 36,000 bytes, enough to fill whole pages that a deletion can then
  // free.
  auto fill = [&] {
    for (int i = 0; i < 300; ++i) {
      ASSERT_TRUE(s->db()
                      .exec("INSERT INTO sessions VALUES ('session-" + std::to_string(i) + "', '" + label +
                            "', 'b', 1, 'high', 1, 2, '', '', 0, NULL, NULL, NULL, NULL)")
                      .ok());
    }
  };
  // A routine deletion frees whole pages without writing them.
  fill();
  // The TRUNCATE checkpoint moves the journal into the database file and empties it, so the label
  // found next is in the database file itself.
  ASSERT_TRUE(s->db().exec("DELETE FROM sessions; PRAGMA wal_checkpoint(TRUNCATE);").ok());
  EXPECT_TRUE(file_holds_label());
  // A clear leaves nothing of what it cleared.
  fill();
  ASSERT_TRUE(clear_history(*s).ok());
  // Without this checkpoint the journal could still hold the inserted rows and hide whether the
  // clear overwrote them.
  ASSERT_TRUE(s->db().exec("PRAGMA wal_checkpoint(TRUNCATE);").ok());
  EXPECT_FALSE(file_holds_label());
  // SQLite reports FAST as 2 and ON as 1.
  EXPECT_EQ(testing::query_int(s->db(), "PRAGMA secure_delete"), 2);  // routine deletions again
}

}  // namespace
}  // namespace zr::store
