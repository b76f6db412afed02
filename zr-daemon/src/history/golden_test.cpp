// The history answers over the fixture database, compared with the text the
// protocol test client prints for them. ZR_UPDATE_GOLDEN=1 rewrites the
// golden files (review the diff before committing).
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "history/answers.h"
#include "history/testing/test_support.h"
#include "store/testing/test_support.h"

namespace zr::history {
namespace {

namespace pb = korvanelle::v1;
using namespace history::testing;

constexpr uint64_t kDayMs = 86'400'000;

// Prints the fields as protobuf text, the form the golden files are stored in.
std::string text_of(const google::protobuf::Message& m) {
  std::string out;
  google::protobuf::TextFormat::PrintToString(m, &out);
  return out;
}

// A store error becomes text too, so a failed query shows up as a difference from the golden file
// instead of dereferencing a missing value.
template <typename T>
std::string text_of(const StoreResult<T>& r) {
  if (!r.ok()) return "error: " + r.error().text() + "\n";
  return text_of(*r);
}

// Both templates match a result holding an optional; this one is more specialised and is chosen.
// The one above would try to print the optional itself, for which there is no overload.
template <typename T>
std::string text_of(const StoreResult<std::optional<T>>& r) {
  if (!r.ok()) return "error: " + r.error().text() + "\n";
  if (!*r) return "not found\n";
  return text_of(**r);
}

void expect_golden(const std::string& name, const std::string& actual) {
  const std::string path = std::string(ZR_FIXTURES_DIR) + "/history/" + name + ".txt";
  // Only the presence of the variable counts, so setting it to 0 also rewrites the files. Nothing
  // is compared in such a run.
  if (std::getenv("ZR_UPDATE_GOLDEN") != nullptr) {
    // Binary mode writes the line ends as they are, so the file holds exactly the text a later run
    // compares.
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  EXPECT_EQ(read_file(path), actual) << "golden file " << path;
}

// Each test gets its own store, filled from the fixture, and a clock that stands still. Answers
// that depend on the current time, such as those for open sessions and incidents, therefore come
// out the same on every run.
class Golden : public ::testing::Test {
 protected:
  store::SharedStore shared{fixture_store()};
  Clock now = [] { return kFixtureNow; };
};

TEST_F(Golden, Sessions) {
  ::testing::internal::CaptureStderr();
  // The fixture includes a session row that cannot be decoded. The list must still be answered
  // without it, and the captured log must say that it was dropped.
  expect_golden("sessions", text_of(sessions(shared, kDayMs, now)));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                "[zr-daemon] store: dropping undecodable session row: SQLite error:"),
            std::string::npos);
}

TEST_F(Golden, SessionDetail) {
  expect_golden("session", text_of(session(shared, "session-1764997000000-100", now)));
  expect_golden("session-open", text_of(session(shared, "session-1764999990000-100", now)));
  // An unknown id must give "not found", not an error, and needs no golden file.
  EXPECT_EQ(text_of(session(shared, "session-unknown", now)), "not found\n");
}

TEST_F(Golden, Incidents) {
  ::testing::internal::CaptureStderr();
  // As with the sessions, one bad row costs only itself: the rest of the list is compared and the
  // log is searched for the dropped row.
  expect_golden("incidents", text_of(incidents(shared, kDayMs, now)));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[zr-daemon] store: dropping undecodable incident row:"), std::string::npos) << log;
}

TEST_F(Golden, IncidentDetail) {
  expect_golden("incident", text_of(incident(shared, "incident-1764997010000-1", now)));
  expect_golden("incident-open", text_of(incident(shared, "incident-1764999400000-2", now)));
  EXPECT_EQ(text_of(incident(shared, "incident-unknown", now)), "not found\n");
}

TEST_F(Golden, Report) {
  // --hours 0: the default 24 h window.
  expect_golden("report", text_of(report(shared, kDayMs, now)));
}

// A database written by an earlier version carries the earlier indexes on
// measurements; opened, it keeps only the one time index, with every row
// and every answer as before.
TEST(GoldenMigration, EarlierIndexesGiveWayToTheOneTimeIndexWithTheSameAnswers) {
  store::testing::TempDir dir;
  const std::string path = dir.file("zr.sqlite");
  {
    // This store lives only in the inner block, so the database is closed before it is opened
    // again below.
    auto s = store::Store::open(path);
    ASSERT_TRUE(s.ok()) << s.error().text();
    exec(*s, read_file(std::string(ZR_FIXTURES_DIR) + "/history.sql"));
    // Puts the old state back by hand: the index that opening created goes, and the three earlier
    // ones take its place.
    exec(*s,
         "DROP INDEX idx_measurements_ts_all;"
         "CREATE INDEX idx_measurements_ts ON measurements(ts);"
         "CREATE INDEX idx_measurements_hour_net ON measurements((ts / 3600000) * 3600000, net_name, net_kind, ts, "
         "latency_ms, loss_pct);"
         "CREATE INDEX idx_measurements_ts_values ON measurements(ts, latency_ms, jitter_ms, loss_pct);");
  }
  // The second open is the step under test; it has to replace the indexes in a file that already
  // holds rows.
  auto opened = store::Store::open(path);
  ASSERT_TRUE(opened.ok()) << opened.error().text();
  // The query lists every index on the table, so an earlier one left behind would show up here as
  // well as a missing new one.
  EXPECT_EQ(store::testing::query_texts(opened->db(), "SELECT name FROM sqlite_master WHERE type = 'index' AND "
                                                      "tbl_name = 'measurements' ORDER BY name"),
            "idx_measurements_ts_all");
  EXPECT_EQ(store::testing::query_texts(opened->db(), "PRAGMA integrity_check"), "ok");
  store::SharedStore shared{std::move(opened).value()};
  Clock now = [] { return kFixtureNow; };
  ::testing::internal::CaptureStderr();
  // These are the same golden files the fixture tests use, which ties the answers after the index
  // change to those of a fresh database.
  expect_golden("sessions", text_of(sessions(shared, kDayMs, now)));
  expect_golden("session", text_of(session(shared, "session-1764997000000-100", now)));
  expect_golden("session-open", text_of(session(shared, "session-1764999990000-100", now)));
  expect_golden("incidents", text_of(incidents(shared, kDayMs, now)));
  expect_golden("report", text_of(report(shared, kDayMs, now)));
  ::testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace zr::history
