/*
 * Checks the session and marker operations against in-memory stores, which each test that needs
 * one creates for itself. Times and process ids are passed in as plain numbers, so generated ids
 * can be compared as exact strings. Rows are mostly written through the operations under test and
 * then read with raw SQL, which shows columns the operations do not return. States those
 * operations would not produce, such as undecodable columns, are set up directly in SQL.
 */
#include "history/sessions.h"

#include <gtest/gtest.h>

#include "history/testing/test_support.h"
#include "store/store.h"
#include "store/testing/test_support.h"

namespace zr::history {
namespace {

using namespace store;
namespace pb = korvanelle::v1;
using namespace history::testing;
using store::testing::query_int;
using store::testing::query_texts;

// Level and text agree on "high" here, so a test that changes only the level can tell which of the
// two was stored.
pb::RealtimeSessionActivity activity(const std::string& bundle, const std::string& endpoint = "203.0.113.5") {
  pb::RealtimeSessionActivity a;
  a.set_active(true);
  a.set_app_label("App " + bundle);
  a.set_bundle_id(bundle);
  a.set_kind(pb::REALTIME_ACTIVITY_KIND_GAME);
  a.set_confidence("high");
  a.set_confidence_level(pb::DETECTION_CONFIDENCE_HIGH);
  a.set_endpoint_label("Server");
  a.set_endpoint_host(endpoint);
  a.set_endpoint_port(27015);
  return a;
}

// An empty message is enough: active defaults to false in protobuf, and the bundle is not looked
// at for an inactive report.
pb::RealtimeSessionActivity inactive() { return {}; }

TEST(ConfidenceText, LevelFirstThenTextThenUnspecified) {
  struct Case {
    int level;
    const char* text;
    const char* stored;
  };
  // The first two rows set level and text against each other, and the level wins. Level 7 has no
  // case in confidence_text, so it falls back to the text just as 0 does.
  const Case cases[] = {
      {2, "medium", "high"}, {1, "high", "medium"}, {0, "", "unspecified"},
      {0, "likely", "likely"}, {7, "", "unspecified"}, {7, "odd", "odd"},
  };
  for (const auto& c : cases) {
    pb::RealtimeSessionActivity a;
    a.set_confidence_level(static_cast<pb::DetectionConfidence>(c.level));
    a.set_confidence(c.text);
    EXPECT_EQ(confidence_text(a), c.stored) << c.level << " " << c.text;
  }
}

// One store goes through open, update, switch, close and a repeated close; each step starts from
// the rows the step before left, so their order matters.
TEST(SetRealtimeSession, SameBundleUpdatesAnotherBundleSwitchesInactiveCloses) {
  Store s = memory_store();
  pb::NetworkContext wifi;
  wifi.set_kind(pb::INTERFACE_KIND_WIFI);
  wifi.set_name("Home");
  wifi.set_rssi_dbm(-60);

  auto id = set_realtime_session(s, activity("com.example.a", "203.0.113.5"), wifi, 1000, 42);
  ASSERT_TRUE(id.ok());
  EXPECT_EQ(*id, "session-1000-42");

  // Same bundle: endpoint rewritten, start and network kept.
  auto again = activity("com.example.a", "203.0.113.9");
  // The text still says "high", so the "medium" expected below can only come from the level.
  again.set_confidence_level(pb::DETECTION_CONFIDENCE_MEDIUM);
  // No network is passed this time, yet the query below still finds "Home": an update does not
  // touch the network columns.
  id = set_realtime_session(s, again, std::nullopt, 2000, 42);
  ASSERT_TRUE(id.ok());
  EXPECT_EQ(*id, "session-1000-42");
  EXPECT_EQ(query_texts(s.db(), "SELECT endpoint_host || ' ' || confidence || ' ' || start_ts || ' ' || net_name "
                                "FROM sessions"),
            "203.0.113.9 medium 1000 Home");

  // Another bundle: A closed at the handling time, B opened at the same time.
  id = set_realtime_session(s, activity("com.example.b"), std::nullopt, 3000, 42);
  ASSERT_TRUE(id.ok());
  EXPECT_EQ(*id, "session-3000-42");
  // Joining with NULL gives NULL in SQL, so COALESCE is needed to make the open row show up as
  // text.
  EXPECT_EQ(query_texts(s.db(), "SELECT id || ' ' || start_ts || ' ' || COALESCE(end_ts, 'open') FROM sessions "
                                "ORDER BY start_ts"),
            "session-1000-42 1000 3000,session-3000-42 3000 open");
  EXPECT_EQ(query_int(s.db(), "SELECT COUNT(*) FROM sessions WHERE id = 'session-3000-42' AND net_kind IS NULL "
                              "AND net_name IS NULL AND net_vpn IS NULL AND net_rssi IS NULL"),
            1);

  // Inactive: closes; inactive again: nothing to do.
  id = set_realtime_session(s, inactive(), std::nullopt, 4000, 42);
  ASSERT_TRUE(id.ok());
  // A close returns the id of the session it ended.
  EXPECT_EQ(*id, "session-3000-42");
  id = set_realtime_session(s, inactive(), std::nullopt, 5000, 42);
  ASSERT_TRUE(id.ok());
  // The call succeeded, and its inner optional is empty because no row was written.
  EXPECT_FALSE(*id);
  EXPECT_EQ(query_int(s.db(), "SELECT COUNT(*) FROM sessions WHERE end_ts IS NULL"), 0);
}

// A signal that was never set must be stored as NULL, not as protobuf's default of 0, while the
// other three network columns keep their values.
TEST(SetRealtimeSession, WifiWithoutSignalStoresNullSignalOnly) {
  Store s = memory_store();
  pb::NetworkContext wifi;
  wifi.set_kind(pb::INTERFACE_KIND_WIFI);
  wifi.set_name("Cafe");
  wifi.set_vpn(true);
  ASSERT_TRUE(set_realtime_session(s, activity("a"), wifi, 1000, 1).ok());
  EXPECT_EQ(query_texts(s.db(), "SELECT net_kind || ' ' || net_name || ' ' || net_vpn || ' ' || "
                                "COALESCE(net_rssi, 'null') FROM sessions"),
            "1 Cafe 1 null");
}

// Closing A and opening B are one transaction: when B cannot be stored the
// user keeps A open instead of being left with no session at all.
TEST(SetRealtimeSession, FailedInsertKeepsThePreviousSessionOpen) {
  Store s = memory_store();
  ASSERT_TRUE(set_realtime_session(s, activity("com.example.a"), std::nullopt, 1000, 7).ok());
  // ABORT undoes only the failing insert; the update that closed the first session would survive
  // in the transaction. The session is open again only because the whole transaction is rolled
  // back.
  ASSERT_TRUE(s.db()
                  .exec("CREATE TRIGGER refuse BEFORE INSERT ON sessions WHEN NEW.bundle_id = 'com.example.b' "
                        "BEGIN SELECT RAISE(ABORT, 'refused'); END;")
                  .ok());
  auto r = set_realtime_session(s, activity("com.example.b"), std::nullopt, 5000, 7);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().text().find("refused"), std::string::npos) << r.error().text();
  auto open = open_session(s);
  ASSERT_TRUE(open.ok() && *open);
  EXPECT_EQ((*open)->id, "session-1000-7");
  // A transaction left open here would make the next begin on this connection fail.
  EXPECT_FALSE(s.db().in_transaction());
}

TEST(MarkLag, NumbersMarkersPerSession) {
  Store s = memory_store();
  auto none = mark_lag(s, "Felt lag", 500);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(*none);

  ASSERT_TRUE(set_realtime_session(s, activity("a"), std::nullopt, 1000, 1).ok());
  std::vector<std::string> marks;
  // The ids use the count before each insert, 0, 1 and 2, so the two marks at 3000 differ without
  // a suffix.
  for (uint64_t t : {2000, 3000, 3000}) {  // two in the same millisecond
    auto id = mark_lag(s, t == 2000 ? "" : "Felt lag", t);
    ASSERT_TRUE(id.ok() && *id);
    marks.push_back(**id);
  }
  EXPECT_EQ(marks, (std::vector<std::string>{"marker-2000-0", "marker-3000-1", "marker-3000-2"}));
  // The now passed here lies far past the last marker, so the ts filter hides none.
  auto rows = session_markers(s, "session-1000-1", 1'000'000);
  ASSERT_TRUE(rows.ok());
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[0].note, "");  // stored unchanged, empty too
  // The second and third rows share ts 3000, so this holds whichever of them sorts first.
  EXPECT_EQ(lag_marker_to_proto((*rows)[1]).ts(), 3000u);

  // A new session starts counting again.
  ASSERT_TRUE(set_realtime_session(s, activity("b"), std::nullopt, 4000, 1).ok());
  auto first = mark_lag(s, "Felt lag", 4500);
  ASSERT_TRUE(first.ok() && *first);
  EXPECT_EQ(**first, "marker-4500-0");
}

TEST(SetRealtimeSession, IdsStayUniqueWithinOneMillisecond) {
  Store s = memory_store();
  // Three switches in one millisecond, then markers in each of two sessions
  // in another: before, every second insert failed on the table's key.
  std::vector<std::string> ids;
  // Each switch closes the previous session at its own start, 1000. The closed row keeps its id,
  // so the next session needs a suffix.
  for (const char* bundle : {"a", "b", "c"}) {
    auto id = set_realtime_session(s, activity(bundle), std::nullopt, 1000, 9);
    ASSERT_TRUE(id.ok()) << id.error().text();
    ids.push_back(**id);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"session-1000-9", "session-1000-9-2", "session-1000-9-3"}));
  auto first = mark_lag(s, "Felt lag", 2000);
  // Opens a second session in the millisecond of the first marker. Both sessions have a count of
  // 0, so both markers start from "marker-2000-0".
  ASSERT_TRUE(set_realtime_session(s, activity("d"), std::nullopt, 2000, 9).ok());
  auto second = mark_lag(s, "Felt lag", 2000);
  ASSERT_TRUE(first.ok() && *first && second.ok() && *second) << (second.ok() ? "" : second.error().text());
  EXPECT_EQ(**first, "marker-2000-0");
  EXPECT_EQ(**second, "marker-2000-0-2");
  // Sessions a to d are all kept, and only d is still open.
  EXPECT_EQ(query_int(s.db(), "SELECT COUNT(*) FROM sessions"), 4);
  EXPECT_EQ(query_int(s.db(), "SELECT COUNT(*) FROM sessions WHERE end_ts IS NULL"), 1);
}

TEST(OpenSession, UndecodableRowsAreDroppedWithALogLine) {
  struct Case {
    const char* what;
    const char* column;
    const char* value;
  };
  // The numeric cases lie just outside their ranges: -1 and 4294967296 for an unsigned 32-bit
  // port, 2147483648 for a signed 32-bit kind. The quoted words stay text because SQLite cannot
  // turn them into numbers.
  const Case cases[] = {
      {"negative port", "endpoint_port", "-1"},
      {"port above 2^32", "endpoint_port", "4294967296"},
      {"text start", "start_ts", "'noon'"},
      {"kind above 2^31", "kind", "2147483648"},
      {"text signal", "net_rssi", "'weak'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Store s = memory_store();
    add_session(s, "good", "a", 1000, "NULL");
    add_session(s, "bad", "a", 2000, "NULL");
    // Column and value are joined in as SQL text, so one statement serves both numbers and quoted
    // strings.
    exec(s, std::string("UPDATE sessions SET ") + c.column + " = " + c.value + " WHERE id = 'bad'");
    ::testing::internal::CaptureStderr();
    auto open = open_session(s);
    // The capture ends before the first assertion, since a failing ASSERT returns at once and
    // would leave stderr captured.
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(open.ok());
    // The bad row is the newest (text sorts after every number) and LIMIT 1
    // leaves no older row to fall back on.
    EXPECT_FALSE(*open);
    EXPECT_NE(log.find("[zr-daemon] store: dropping undecodable open session row: SQLite error: "),
              std::string::npos)
        << log;
  }
}

TEST(MarkLag, ASessionKeepsAtMostItsLimitOfMarkers) {
  Store s = memory_store();
  ASSERT_TRUE(set_realtime_session(s, activity("a"), std::nullopt, 1000, 1).ok());
  // Fills the session to one below the limit, with i running from 1 to 999, in one statement
  // instead of 999 calls.
  exec(s, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
              std::to_string(kMaxMarkersPerSession - 1) +
              ") INSERT INTO lag_markers (id, session_id, ts, note) SELECT 'm' || i, 'session-1000-1', 1000 + i, "
              "'Felt lag' FROM n");
  // Finds 999 markers and stores the 1000th; the next call finds 1000 and is refused.
  auto last = mark_lag(s, "Felt lag", 9000);
  ASSERT_TRUE(last.ok() && *last);
  auto refused = mark_lag(s, "Felt lag", 9001);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "too many lag markers in this session (at most 1000)");
  // The refused call must leave no row behind.
  EXPECT_EQ(query_int(s.db(), "SELECT COUNT(*) FROM lag_markers"), kMaxMarkersPerSession);
}
}  // namespace
}  // namespace zr::history
