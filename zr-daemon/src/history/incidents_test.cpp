/*
 * Runs the incident queries and the row-to-message conversion against in-memory stores filled with
 * hand-written rows. The time tests place rows exactly on a window's edge and one millisecond
 * beyond it, which pins down the inclusive bounds. Others store values that do not decode, drop a
 * table, or insert more rows than the limits allow, and check that the answer shrinks without
 * failing. Each test passes its own `now`, so nothing depends on the real clock.
 */
#include "history/incidents.h"

#include <gtest/gtest.h>

#include "history/messages.h"
#include "history/testing/test_support.h"
#include "store/store.h"

namespace zr::history {
namespace {

using namespace store;
using namespace history::testing;

// Reduces rows to their ids in the order returned, so one comparison checks both the selection and
// the sorting.
std::vector<std::string> ids(const std::vector<IncidentRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.id);
  return out;
}

TEST(RecentIncidents, ListsWhatStartedInsideTheWindowNewestFirst) {
  Store s = memory_store();
  const int64_t now = 10'000'000;
  // The cutoff is 10,000,000 - 1,000,000 = 9,000,000. This one starts at 8,999,999 and is left out
  // although it is still open, since the list goes by start time alone.
  add_incident(s, "before-cutoff-open", now - 1'000'001, "NULL", 1);
  add_incident(s, "at-cutoff", now - 1'000'000, std::to_string(now - 999'000), 1);
  add_incident(s, "recent-open", now - 10, "NULL", 1);

  auto rows = recent_incidents(s, 1'000'000, now);
  ASSERT_TRUE(rows.ok());
  EXPECT_EQ(ids(*rows), (std::vector<std::string>{"recent-open", "at-cutoff"}));

  // A window longer than the time since the epoch lists everything.
  rows = recent_incidents(s, now + 1, now);
  ASSERT_TRUE(rows.ok());
  // The cutoff must stop at 0 here; an unsigned now - (now + 1) would wrap to a huge time and list
  // nothing.
  EXPECT_EQ(rows->size(), 3u);
}

TEST(IncidentDetail, SampleWindowsAroundTheIncident) {
  Store s = memory_store();
  // The samples sit on the edges of the windows tested below; 131,000 lies one second past the 30
  // s that follow the closed incident's end.
  for (int64_t ts : {0, 5'000, 10'000, 40'000, 70'000, 100'000, 130'000, 131'000}) add_sample(s, ts, 10, 1, 0);
  add_incident(s, "closed", 40'000, "100000", 3);
  add_incident(s, "open", 70'000, "NULL", 3);
  add_incident(s, "early", 5'000, "10000", 3);

  auto times = [](const std::vector<model::Measurement>& v) {
    std::vector<uint64_t> out;
    for (const auto& m : v) out.push_back(m.ts);
    return out;
  };
  using T = std::vector<uint64_t>;

  // The incident runs from 40,000 to 100,000, so the windows are 10,000..40,000, 40,000..100,000
  // and 100,000..130,000. A sample on a shared edge shows up in both neighbours.
  auto closed = incident_detail(s, "closed", 1'000'000);
  ASSERT_TRUE(closed.ok() && *closed);
  EXPECT_EQ(times((*closed)->before), (T{10'000, 40'000}));  // bounds inclusive: start is in both
  EXPECT_EQ(times((*closed)->during), (T{40'000, 70'000, 100'000}));
  EXPECT_EQ(times((*closed)->after), (T{100'000, 130'000}));

  // With now at 130,500 the sample at 130,000 still belongs to the open incident, while the one at
  // 131,000 is in the future and stays out.
  auto open = incident_detail(s, "open", 130'500);
  ASSERT_TRUE(open.ok() && *open);
  EXPECT_EQ(times((*open)->during), (T{70'000, 100'000, 130'000}));  // up to now
  EXPECT_TRUE((*open)->after.empty());

  auto early = incident_detail(s, "early", 1'000'000);  // less than 30 s after the epoch
  ASSERT_TRUE(early.ok() && *early);
  EXPECT_EQ(times((*early)->before), (T{0, 5'000}));

  auto missing = incident_detail(s, "nope", 1'000'000);
  // An unknown id is a successful answer holding nothing, not an error.
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(*missing);
}

TEST(IncidentDetail, UnreadableSamplesLeaveTheirWindowEmpty) {
  Store s = memory_store();
  add_incident(s, "i", 40'000, "50000", 3);
  // This sample lies inside 40,000..50,000, so an empty `during` below comes from the failed read
  // and not from a lack of samples.
  add_sample(s, 45'000, 10, 1, 0);
  ASSERT_TRUE(
      s.db().exec("DROP TABLE measurements_1m").ok());  // every sample read now fails to prepare
  auto d = incident_detail(s, "i", 100'000);
  ASSERT_TRUE(d.ok()) << d.error().text();
  ASSERT_TRUE(*d);
  EXPECT_EQ((*d)->incident.id, "i");
  EXPECT_TRUE((*d)->during.empty());
}

TEST(IncidentsOverlapping, OpenIncidentsLastUntilTheEndOfTheRange) {
  Store s = memory_store();
  // Ends one millisecond before the range 1000..2000; the next incident ends exactly on its edge
  // and counts.
  add_incident(s, "ends-before", 0, "999", 1);
  add_incident(s, "ends-at-from", 0, "1000", 1);
  add_incident(s, "open-early", 500, "NULL", 1);
  add_incident(s, "starts-at-to", 2000, "3000", 1);
  // An open incident is still left out when it starts after the range, here by one millisecond.
  add_incident(s, "starts-after", 2001, "NULL", 1);
  auto rows = incidents_overlapping(s, 1000, 2000);
  ASSERT_TRUE(rows.ok());
  EXPECT_EQ(ids(*rows), (std::vector<std::string>{"ends-at-from", "open-early", "starts-at-to"}));
}

TEST(IncidentQueries, UndecodableRowsAreDroppedWithALogLine) {
  struct Case {
    const char* what;
    const char* row;  // values after id
  };
  // Apart from the text start, these rows lie inside both queried ranges, so the decoding is what
  // drops them. The two large numbers exceed 2,147,483,647, the most a signed 32-bit field holds.
  const Case cases[] = {
      {"text start", "'yesterday', NULL, 1, 0.5, 1, 1, 1, 'v', 1"},
      {"class above 2^31", "1000, NULL, 3000000000, 0.5, 1, 1, 1, 'v', 1"},
      {"culprit above 2^31", "1000, NULL, 1, 0.5, 1, 1, 1, 'v', 2147483648"},
      {"real classification", "1000, NULL, 1.5, 0.5, 1, 1, 1, 'v', 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Store s = memory_store();
    // A sound row next to the bad one shows that a failed decode costs its own row and not the
    // list.
    add_incident(s, "good", 2000, "NULL", 1);
    exec(s, std::string("INSERT INTO incidents (id, start_ts, end_ts, classification, confidence, peak_latency_ms, "
                        "peak_jitter_ms, peak_loss_pct, verdict_text, verdict_culprit) VALUES ('bad', ") +
                c.row + ")");
    ::testing::internal::CaptureStderr();
    // Both queries run within one capture; their different labels tell the two log lines apart
    // below.
    auto recent = recent_incidents(s, 10'000, 5000);
    auto overlapping = incidents_overlapping(s, 0, 5000);
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(recent.ok());
    ASSERT_TRUE(overlapping.ok());
    EXPECT_EQ(ids(*overlapping), std::vector<std::string>{"good"});
    EXPECT_EQ(ids(*recent), std::vector<std::string>{"good"});
    // Text never compares below a number: a start stored as text is no time
    // up to now, so no list meets it.
    if (std::string(c.what) != "text start") {
      EXPECT_NE(log.find("[zr-daemon] store: dropping undecodable incident row: SQLite error: "),
                std::string::npos)
          << log;
      EXPECT_NE(log.find("[zr-daemon] store: dropping undecodable session incident row: "), std::string::npos)
          << log;
    }
  }
}

TEST(IncidentRowToProto, FieldsAndEnumerationNumbersPassThrough) {
  Store s = memory_store();
  // The path and evidence texts mix sound lines with broken ones, so the counts checked below show
  // which lines the parsers keep. The kind is NULL while a name is set.
  exec(s,
       "INSERT INTO incidents VALUES ('i', 1000, NULL, 9, 0.5, 0, 2.5, 7, 'text', 9, NULL, 'Named', 1, -40, "
       "'1,192.0.2.1,1.2,0' || char(10) || '2,,,' || char(10) || '3,not-an-ip,14.0,1,1' || char(10) || '300,,,', "
       "'1|Router reachable' || char(10) || '0|Internet reachable' || char(10) || '1|' || char(10) || "
       "'0|a|b' || char(10) || '|x' || char(10) || '2|y')");
  exec(s, "INSERT INTO incidents VALUES ('j', 2000, 3000, 1, 0.5, 0.1, 0, 0, 't', 2, 1, NULL, NULL, NULL, NULL, NULL)");
  auto rows = recent_incidents(s, 10'000, 5000);
  ASSERT_TRUE(rows.ok());
  ASSERT_EQ(rows->size(), 2u);

  // The list is newest first, so 'j' with start 2000 comes before 'i' with start 1000.
  const auto j = incident_row_to_proto((*rows)[0]);
  EXPECT_TRUE(j.peak().has_latency_ms());  // 0.1 is a measured peak
  EXPECT_EQ(j.end_ts(), 3000u);
  // A stored kind is enough for a network, even with the name, VPN flag and signal strength all
  // NULL.
  ASSERT_TRUE(j.has_network());
  EXPECT_EQ(j.network().name(), "");
  EXPECT_FALSE(j.network().vpn());
  EXPECT_FALSE(j.network().has_rssi_dbm());

  const auto i = incident_row_to_proto((*rows)[1]);
  EXPECT_FALSE(i.has_end_ts());
  EXPECT_EQ(static_cast<int>(i.classification()), 9);
  EXPECT_EQ(static_cast<int>(i.verdict().culprit()), 9);
  ASSERT_TRUE(i.has_peak());
  EXPECT_FALSE(i.peak().has_latency_ms());  // 0 means none was measured
  EXPECT_FALSE(i.has_network());            // a name without a kind is no context
  // Six lines are stored and four kept: "|x" has no flag and "2|y" has one that is neither 0 nor
  // 1. An empty label is accepted.
  ASSERT_EQ(i.evidence_size(), 4);
  EXPECT_EQ(i.evidence(0).label(), "Router reachable");
  EXPECT_TRUE(i.evidence(0).passed());
  EXPECT_FALSE(i.evidence(1).passed());
  EXPECT_EQ(i.evidence(2).label(), "");
  // The line is split at the first bar only, so later bars belong to the label.
  EXPECT_EQ(i.evidence(3).label(), "a|b");
  // The line with hop number 300 is dropped. An address that does not parse costs the address
  // alone, and the hop keeps its flags.
  ASSERT_EQ(i.path_size(), 3);
  EXPECT_EQ(i.path(0).addr(), "192.0.2.1");
  EXPECT_FLOAT_EQ(i.path(0).rtt_ms(), 1.2f);
  EXPECT_EQ(i.path(1).addr(), "");
  EXPECT_FALSE(i.path(1).has_rtt_ms());
  EXPECT_EQ(i.path(2).addr(), "");
  EXPECT_TRUE(i.path(2).reached_target());
  EXPECT_TRUE(i.path(2).unreachable());
  // This hop's line has four fields; without the fifth, unreachable reads as false.
  EXPECT_FALSE(i.path(0).unreachable());
}

TEST(IncidentQueries, ListsAndSampleWindowsStayBounded) {
  Store s = memory_store();
  // Seven more than the limit, so it shows which end of the list gets cut.
  const int64_t n = static_cast<int64_t>(kMaxListedIncidents) + 7;
  exec(s, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(n) +
              ") INSERT INTO incidents (id, start_ts, end_ts, classification, confidence, peak_latency_ms, "
              "peak_jitter_ms, peak_loss_pct, verdict_text, verdict_culprit) "
              "SELECT 'i' || i, i * 1000, i * 1000 + 500, 2, 0.5, 100, 10, 5, 'v', 3 FROM n");
  // The last incident ends at n * 1000 + 500, so all of them lie before this time.
  const uint64_t now = static_cast<uint64_t>(n) * 1000 + 1000;
  auto listed = recent_incidents(s, now, now);
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed->size(), kMaxListedIncidents);
  EXPECT_EQ(listed->front().id, "i" + std::to_string(n));  // the newest kept
  auto overlapping = incidents_overlapping(s, 0, now);
  ASSERT_TRUE(overlapping.ok());
  ASSERT_EQ(overlapping->size(), kMaxListedIncidents);
  EXPECT_EQ(overlapping->back().id, "i" + std::to_string(n));  // oldest first, newest kept
  // Of 5007 incidents the oldest seven, i1 to i7, are cut.
  EXPECT_EQ(overlapping->front().id, "i8");

  // An incident of two days at 200 ms: its samples averaged in runs.
  const int64_t start = now + 1'000'000, length = 2 * 86'400'000;
  exec(s, "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
              std::to_string(length / 200) + ") INSERT INTO measurements (ts, latency_ms, jitter_ms, loss_pct) "
              "SELECT " + std::to_string(start) + " + i * 200, 40, 2, 0 FROM n");
  add_incident(s, "long", start, std::to_string(start + length), 2);
  auto detail = incident_detail(s, "long", static_cast<uint64_t>(start + length + 60'000));
  ASSERT_TRUE(detail.ok() && *detail);
  // 864,001 samples need runs of 44, which makes 19,637 points: under the limit, yet more than
  // half of it, so the averaging is no coarser than needed.
  EXPECT_LE((*detail)->during.size(), kMaxDuringPoints);
  EXPECT_GT((*detail)->during.size(), kMaxDuringPoints / 2);
  // Each sample has a latency of 40, so the average of a run must be 40 as well.
  EXPECT_EQ((*detail)->during.front().latency_ms, 40.0f);
}
}  // namespace
}  // namespace zr::history
