#include "store/orphans.h"

#include <gtest/gtest.h>

#include <string>

#include "store/testing/test_support.h"

namespace zr::store {
namespace {

using testing::query_texts;

constexpr int64_t kNow = 1'700'000'000'000;
constexpr int64_t kHour = 3'600'000;

std::string at(int64_t offset) { return std::to_string(kNow + offset); }

// Rows left open by runs that ended without closing them. Samples come
// every 6 minutes while a service ran: [-30 h, -29.9 h] as minute averages,
// [-23 h, -22 h], [-20 h, -19 h] and [-1 h, -0.5 h].
void seed(Store& s) {
  const std::string incident =
      "INSERT INTO incidents (id, start_ts, end_ts, classification, confidence, peak_latency_ms, "
      "peak_jitter_ms, peak_loss_pct, verdict_text, verdict_culprit) VALUES ";
  const std::string session =
      "INSERT INTO sessions (id, app_label, bundle_id, kind, confidence, start_ts, end_ts, "
      "endpoint_label, endpoint_host, endpoint_port) VALUES ";
  std::string sql;
  sql += incident + "('undecodable', " + at(-30 * kHour) + ", NULL, 'x', 0.5, 0, 0, 50, 'v', 3);";
  sql += incident + "('older', " + at(-20 * kHour) + ", NULL, 2, 0.8, 0, 0, 50, 'v', 3);";
  sql += incident + "('closed', " + at(-10 * kHour) + ", " + at(-9 * kHour) + ", 2, 0.8, 0, 0, 50, 'v', 3);";
  sql += incident + "('restored', " + at(-1 * kHour) + ", NULL, 2, 0.8, 0, 0, 50, 'v', 3);";
  const int64_t step = kHour / 10;
  auto samples = [&](const char* table, int64_t from, int64_t to) {
    for (int64_t t = from; t <= to; t += step) {
      sql += std::string("INSERT INTO ") + table + " (ts, latency_ms, jitter_ms, loss_pct) VALUES (" + at(t) +
             ", 20, 1, 0);";
    }
  };
  samples("measurements_1m", -30 * kHour, -30 * kHour + step);
  samples("measurements", -23 * kHour, -22 * kHour);
  samples("measurements", -20 * kHour, -19 * kHour);
  samples("measurements", -1 * kHour, -kHour / 2);
  sql += session + "('s-old', 'A', 'com.example.a', 1, 'high', " + at(-28 * kHour) + ", NULL, '', '', 0);";
  sql += "INSERT INTO lag_markers (id, session_id, ts, note) VALUES ('m', 's-old', " + at(-26 * kHour) + ", 'Felt lag');";
  sql += session + "('s-new', 'B', 'com.example.b', 1, 'high', " + at(-23 * kHour) + ", NULL, '', '', 0);";
  ASSERT_TRUE(s.db().exec(sql).ok());
}

// "id=end" (hours from now, "open" while open), oldest first.
std::string ends(Store& s, const std::string& table) {
  return query_texts(s.db(), "SELECT id || '=' || CASE WHEN end_ts IS NULL THEN 'open' ELSE "
                             "printf('%g', (end_ts - " + at(0) + ") / 3600000.0) END FROM " + table +
                                 " ORDER BY start_ts");
}

TEST(Orphans, ClosedAtTheirLastKnownMomentKeepingWhatIsLive) {
  struct Case {
    const char* name;
    const char* keep_incident;      // nullptr: none restored
    int64_t application_since;      // 0: no application known
    int64_t closed_incidents, closed_sessions;
    const char* incidents;
    const char* sessions;
  } cases[] = {
      // Each ends with the samples of its own stretch: the undecodable one
      // with its minute averages, the older one an hour after it began (not
      // when the next stretch or the restored one began); the old session
      // at its lag marker, the newest at the end of its stretch.
      {"restored incident kept; the application started after every session", "restored",
       kNow - 2 * kHour, 2, 2, "undecodable=-29.9,older=-19,closed=-9,restored=open",
       "s-old=-26,s-new=-22"},
      {"the running application reported the newest session: it stays open", "restored",
       kNow - 24 * kHour, 2, 1, "undecodable=-29.9,older=-19,closed=-9,restored=open",
       "s-old=-26,s-new=open"},
      {"nothing restored, no application known", nullptr, 0, 3, 2,
       "undecodable=-29.9,older=-19,closed=-9,restored=-0.5", "s-old=-26,s-new=-22"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = Store::open(":memory:");
    ASSERT_TRUE(s.ok());
    seed(*s);
    OrphanKeep keep;
    if (c.keep_incident) keep.incident = c.keep_incident;
    if (c.application_since) keep.application_since = c.application_since;
    auto got = close_orphans(*s, keep);
    ASSERT_TRUE(got.ok()) << got.error().text();
    EXPECT_EQ(got->incidents, c.closed_incidents);
    EXPECT_EQ(got->sessions, c.closed_sessions);
    EXPECT_EQ(ends(*s, "incidents"), c.incidents);
    EXPECT_EQ(ends(*s, "sessions"), c.sessions);
    // Once closed they stay as they are; a second start changes nothing.
    auto again = close_orphans(*s, keep);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->incidents + again->sessions, 0);
    EXPECT_EQ(ends(*s, "incidents"), c.incidents);
  }
}

TEST(Orphans, AnOrphanWithoutSamplesEndsAtItsStart) {
  auto s = Store::open(":memory:");
  ASSERT_TRUE(s.ok());
  ASSERT_TRUE(s->db()
                  .exec("INSERT INTO incidents (id, start_ts, end_ts, classification, confidence, "
                        "peak_latency_ms, peak_jitter_ms, peak_loss_pct, verdict_text, verdict_culprit) "
                        "VALUES ('lone', " + at(-5 * kHour) + ", NULL, 2, 0.8, 0, 0, 50, 'v', 3);"
                        "INSERT INTO sessions (id, app_label, bundle_id, kind, confidence, start_ts, "
                        "end_ts, endpoint_label, endpoint_host, endpoint_port) VALUES ('s', 'A', 'a', 1, "
                        "'high', " + at(-4 * kHour) + ", NULL, '', '', 0);")
                  .ok());
  auto got = close_orphans(*s, {});
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(ends(*s, "incidents"), "lone=-5");
  EXPECT_EQ(ends(*s, "sessions"), "s=-4");
}

}  // namespace
}  // namespace zr::store
