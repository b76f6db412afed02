/*
 * Runs the retention sweep against SQLite databases and checks with plain SQL which rows are left.
 * Times are fixed numbers and the cutoff is passed in, so no result depends on the wall clock.
 * Samples are inserted directly and their sums prepared afterwards, because the sweep folds
 * minutes from sample_sums. Two edges decide what stays: raw samples go by rollup_before, a whole
 * minute, while minute rows, incidents and sessions go by the exact cutoff.
 */
#include "store/retention.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <set>
#include <string>
#include <utility>

#include "store/sample_sums.h"
#include "store/testing/test_support.h"
#include "util/clock.h"

namespace zr::store {
namespace {

using testing::query_int;
using testing::query_texts;

constexpr uint64_t kHour = 3'600'000;
constexpr uint64_t kMinute = 60'000;

Store memory_store() {
  auto s = Store::open(":memory:");
  // EXPECT rather than ASSERT, because ASSERT returns without a value and so compiles only in void
  // functions.
  EXPECT_TRUE(s.ok());
  return std::move(s).value();
}

// Samples every `step` ms in [from, to), latency = the sample's second within
// its minute, so a minute's average is known.
void seed_samples(Store& s, uint64_t from, uint64_t to, uint64_t step) {
  // One transaction around all the inserts, so that SQLite does not commit each of up to 108,000
  // rows on its own.
  auto txn = ImmediateTxn::begin(s.db());
  auto stmt = s.db().prepare("INSERT INTO measurements (ts, latency_ms, jitter_ms, loss_pct) VALUES (?1, ?2, 1, 0)");
  for (uint64_t t = from; t < to; t += step) {
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    stmt->reset();
    // The remainder is taken before the division: 40'200 ms into a minute gives 40, fractions of a
    // second dropped.
    stmt->bind_int(1, static_cast<int64_t>(t)).bind_real(2, static_cast<double>(t % kMinute / 1000));
    ASSERT_TRUE(stmt->run().ok());
  }
  ASSERT_TRUE(txn->commit().ok());
  // The sweep looks in sample_sums, not in measurements, for what to fold, so the sums must be
  // ready before a test sweeps. A failed ASSERT in here ends only this helper, not the test that
  // called it.
  ASSERT_TRUE(prepare_sample_sums(s.db()).ok());
}

void add_incident(Store& s, const std::string& id, uint64_t start, std::optional<uint64_t> end) {
  auto stmt = s.db().prepare(
      "INSERT INTO incidents (id, start_ts, end_ts, classification, confidence, peak_latency_ms, peak_jitter_ms, "
      "peak_loss_pct, verdict_text, verdict_culprit) VALUES (?1, ?2, ?3, 2, 0.8, 0, 0, 50, 'v', 3)");
  stmt->bind_text(1, id).bind_int(2, static_cast<int64_t>(start));
  // A null end marks the incident as open; the sweep's deletes skip such rows whatever their
  // start.
  if (end) stmt->bind_int(3, static_cast<int64_t>(*end)); else stmt->bind_null(3);
  ASSERT_TRUE(stmt->run().ok());
}

void add_session(Store& s, const std::string& id, uint64_t start, std::optional<uint64_t> end, int markers) {
  auto stmt = s.db().prepare(
      "INSERT INTO sessions (id, app_label, bundle_id, kind, confidence, start_ts, end_ts, endpoint_label, "
      "endpoint_host, endpoint_port) VALUES (?1, 'Game', 'com.example.game', 1, 'high', ?2, ?3, '', '', 0)");
  stmt->bind_text(1, id).bind_int(2, static_cast<int64_t>(start));
  if (end) stmt->bind_int(3, static_cast<int64_t>(*end)); else stmt->bind_null(3);
  ASSERT_TRUE(stmt->run().ok());
  for (int i = 0; i < markers; ++i) {
    auto m = s.db().prepare("INSERT INTO lag_markers (id, session_id, ts, note) VALUES (?1, ?2, ?3, 'Felt lag')");
    // The session id is part of the marker id, so two sessions' markers never share one. The
    // marker's own time does not matter to the sweep, which picks markers by their session's end.
    m->bind_text(1, "marker-" + id + "-" + std::to_string(i)).bind_text(2, id).bind_int(3, static_cast<int64_t>(start + i));
    ASSERT_TRUE(m->run().ok());
  }
}

// The text is pasted after FROM, so a condition can follow the table name, as in "measurements
// WHERE ts < 5".
int64_t count(Store& s, const std::string& table_and_where) {
  return query_int(s.db(), "SELECT COUNT(*) FROM " + table_and_where);
}

// The week traced: 24 of its 168 hours stay raw, so the bound is 5 h 1 s + 144 h = 149 h 1 s, and
// the division drops the second. The 48 h case is one millisecond short of a full minute and still
// rounds down, to 76 h.
TEST(RetentionBounds, RawWindowIsCappedAtADayAndRoundedToTheMinute) {
  struct {
    uint64_t cutoff, retention, rollup_before;
  } cases[] = {
      {8 * kHour + 12'345, 2 * kHour, 8 * kHour},         // 2 h: the whole window stays raw
      {52 * kHour + 59'999, 48 * kHour, 76 * kHour},      // 48 h: its last day stays raw
      {0, 2 * kHour, 0},                                  // clock near the epoch
      {5 * kHour + 1'000, 168 * kHour, 149 * kHour + 0},  // a week: rounded down to the minute
  };
  for (const auto& c : cases) {
    auto b = retention_bounds(c.cutoff, c.retention);
    EXPECT_EQ(b.rollup_before, c.rollup_before) << c.cutoff;
    EXPECT_EQ(b.cutoff, c.cutoff) << c.cutoff;
  }
}

// What ended inside the window stays whole, wherever it started: a report
// over the window must not miss its time. What ended before it goes, lag
// markers with their sessions; open rows always stay.
TEST(RetentionSweep, KeepsWhatOverlapsTheWindowAndDeletesWhatEndedBeforeIt) {
  Store s = memory_store();
  // 12.345 s into a minute, so the cutoff is too, and rollup_before falls 12.345 s earlier than
  // the cutoff.
  const uint64_t now = 1'765'500'000'000 + 12'345;
  const uint64_t cutoff = now - 2 * kHour;
  // The start is cut to a whole second so that the 200 ms steps land exactly on each minute.
  // Starting at now - 3 h itself, the first sample of a minute would come 145 ms into it and the
  // MIN(ts) check below would not hold.
  seed_samples(s, (now - 3 * kHour) / 1000 * 1000, now, 200);
  add_incident(s, "incident-ended-before", now - 150 * kMinute, now - 140 * kMinute);
  // The delete compares with a strict "less than", so an end equal to the cutoff stays.
  add_incident(s, "incident-ended-at-the-cutoff", now - 150 * kMinute, cutoff);
  add_incident(s, "incident-ended-inside", now - 150 * kMinute, now - 100 * kMinute);
  add_incident(s, "incident-open", now - 150 * kMinute, std::nullopt);
  add_incident(s, "incident-recent", now - kHour, now - 50 * kMinute);
  add_session(s, "session-ended-before", now - 3 * kHour, now - 150 * kMinute, 2);
  add_session(s, "session-ended-inside", now - 3 * kHour, now - kHour, 2);
  add_session(s, "session-open", now - 5 * kHour, std::nullopt, 3);
  add_session(s, "session-recent", now - 30 * kMinute, now - 10 * kMinute, 1);

  ASSERT_TRUE(sweep_retention(s, cutoff, 2 * kHour).ok());

  const int64_t minute_of_cutoff = static_cast<int64_t>(cutoff / kMinute * kMinute);
  EXPECT_EQ(query_int(s.db(), "SELECT MIN(ts) FROM measurements"), minute_of_cutoff);
  // Rounded up, since a sample sits on the lower edge itself: 7'212'345 ms in steps of 200 make
  // 36'062 samples.
  EXPECT_EQ(count(s, "measurements"), static_cast<int64_t>((now - minute_of_cutoff + 199) / 200));
  // The hour before rollup_before is folded, but those minutes all start before the cutoff, so the
  // same sweep deletes them again.
  EXPECT_EQ(count(s, "measurements_1m"), 0);
  EXPECT_EQ(query_texts(s.db(), "SELECT id FROM incidents ORDER BY id"),
            "incident-ended-at-the-cutoff,incident-ended-inside,incident-open,incident-recent");
  EXPECT_EQ(query_texts(s.db(), "SELECT id FROM sessions ORDER BY id"),
            "session-ended-inside,session-open,session-recent");
  EXPECT_EQ(count(s, "lag_markers WHERE session_id = 'session-ended-inside'"), 2);
  EXPECT_EQ(count(s, "lag_markers WHERE session_id = 'session-open'"), 3);
  // Eight were added; the two of session-ended-before went with it.
  EXPECT_EQ(count(s, "lag_markers"), 6);

  // A second sweep right after the first changes nothing.
  std::string before = query_texts(s.db(), "SELECT COUNT(*) || '/' || MIN(ts) FROM measurements");
  ASSERT_TRUE(sweep_retention(s, cutoff, 2 * kHour).ok());
  EXPECT_EQ(query_texts(s.db(), "SELECT COUNT(*) || '/' || MIN(ts) FROM measurements"), before);
  EXPECT_EQ(count(s, "lag_markers"), 6);
}

// Rows stamped after the window's end (written before the wall clock was
// set back) stay until they are due, and their sums with them.
TEST(RetentionSweep, LeavesRowsStampedAheadUntilTheyAreDue) {
  Store s = memory_store();
  const uint64_t now = 1'765'500'000'000;
  const uint64_t ahead = now + 20 * kHour;
  seed_samples(s, now - 3 * kHour, now, 1'000);
  seed_samples(s, ahead, ahead + 10 * kMinute, 1'000);
  ASSERT_TRUE(s.db()
                  .exec("INSERT INTO measurements_1m VALUES (" +
                        std::to_string(ahead / kMinute * kMinute + kHour) + ", 20, 1, 0)")
                  .ok());
  // Run a second time because the minute row was inserted after seed_samples had prepared the
  // sums.
  ASSERT_TRUE(prepare_sample_sums(s.db()).ok());
  add_incident(s, "incident-ahead", ahead + kMinute, ahead + 2 * kMinute);
  add_incident(s, "incident-ahead-open", ahead + 3 * kMinute, std::nullopt);
  add_session(s, "session-ahead", ahead, ahead + 5 * kMinute, 2);
  const auto ahead_rows = [&] {
    return query_texts(
        s.db(), "SELECT (SELECT COUNT(*) FROM measurements WHERE ts >= " + std::to_string(ahead) +
                    ") || '/' || (SELECT COUNT(*) FROM measurements_1m) || '/' || "
                    "(SELECT TOTAL(samples) FROM sample_sums WHERE chunk >= " +
                    std::to_string(ahead) +
                    ") || '/' || (SELECT COUNT(*) FROM incidents) || '/' || "
                    "(SELECT COUNT(*) FROM sessions) || '/' || (SELECT COUNT(*) FROM lag_markers)");
  };
  // In order: raw samples ahead, minute rows, samples counted in the sums, incidents, sessions,
  // markers. The sums count 601, the 600 raw samples and the minute row, and TOTAL returns a
  // float, hence the ".0".
  EXPECT_EQ(ahead_rows(), "600/1/601.0/2/1/2");
  // The sweeps of the two days until they are due: nothing of them goes.
  for (uint64_t at = now; at < ahead; at += 5 * kHour) {
    // Four sweeps, at now and 5, 10 and 15 hours later. The last cutoff is now + 13 h, still seven
    // hours short of the rows ahead.
    ASSERT_TRUE(sweep_retention(s, at - 2 * kHour, 2 * kHour).ok());
    EXPECT_EQ(ahead_rows(), "600/1/601.0/2/1/2") << at;
  }
  EXPECT_EQ(count(s, "measurements WHERE ts < " + std::to_string(now)), 0);
}

TEST(RetentionSweep, LongWindowRollsDayOldSamplesIntoMinuteAverages) {
  Store s = memory_store();
  const uint64_t now = 1'765'500'000'000 + 23'456;
  // Worked out apart from retention_bounds: cutoff + 48 h - 24 h is now - 24 h, rounded down to
  // the minute.
  const uint64_t rollup_before = (now - 24 * kHour) / kMinute * kMinute;
  const uint64_t cutoff = now - 48 * kHour;
  // Two samples a minute, at seconds 10 and 40 of it: latency 10 and 40.
  const uint64_t first = (now - 50 * kHour) / kMinute * kMinute + 10'000;
  seed_samples(s, first, now, 30'000);
  // A minute row left by an earlier sweep, older than the window.
  ASSERT_TRUE(s.db().exec("INSERT INTO measurements_1m VALUES (" + std::to_string(cutoff - 5 * kMinute) +
                          ", 1, 1, 1)").ok());
  add_session(s, "session-open-long", now - 40 * kHour, std::nullopt, 2);
  add_session(s, "session-ended-old", now - 49 * kHour, now - 47 * kHour, 1);

  ASSERT_TRUE(sweep_retention(s, cutoff, 48 * kHour).ok());

  EXPECT_EQ(query_int(s.db(), "SELECT MIN(ts) FROM measurements"), static_cast<int64_t>(rollup_before + 10'000));
  // Rounded up: the minute holding the cutoff starts 23.456 s before it, so its row is deleted
  // although part of it lies in the window.
  const int64_t first_minute = static_cast<int64_t>((cutoff + kMinute - 1) / kMinute * kMinute);
  EXPECT_EQ(query_int(s.db(), "SELECT MIN(ts) FROM measurements_1m"), first_minute);
  EXPECT_EQ(query_int(s.db(), "SELECT MAX(ts) FROM measurements_1m"), static_cast<int64_t>(rollup_before - kMinute));
  // That lost minute leaves 1'439 rows for the day, not 1'440.
  EXPECT_EQ(count(s, "measurements_1m"), static_cast<int64_t>((rollup_before - first_minute) / kMinute));
  // Samples 30 s apart weigh the same, so each minute averages (10 + 40) / 2 = 25. The old row
  // with latency 1 would be counted here had it stayed.
  EXPECT_EQ(count(s, "measurements_1m WHERE ts % 60000 != 0 OR latency_ms != 25 OR jitter_ms != 1"), 0);
  // The session that began before the window and ended inside it stays.
  EXPECT_EQ(query_texts(s.db(), "SELECT id FROM sessions ORDER BY id"),
            "session-ended-old,session-open-long");
  EXPECT_EQ(count(s, "lag_markers"), 3);
}

// With a cutoff of 0 and a window under a day, rollup_before is 0 as well. No time is below it, so
// even the sample at 0 stays.
TEST(RetentionSweep, NearTheEpochNothingChanges) {
  Store s = memory_store();
  seed_samples(s, 0, 1'000, 200);
  add_incident(s, "incident-early", 10, 20);
  ASSERT_TRUE(sweep_retention(s, 0, 2 * kHour).ok());
  EXPECT_EQ(count(s, "measurements"), 5);
  EXPECT_EQ(count(s, "incidents"), 1);
}

TEST(RetentionSweep, AFailingDeleteUndoesTheWholeSweep) {
  Store s = memory_store();
  const uint64_t now = 1'765'500'000'000;
  seed_samples(s, now - 30 * kHour, now, kMinute);
  add_session(s, "session-old", now - 50 * kHour, now - 49 * kHour, 1);
  // The trigger fires per deleted row, so it needs a session that is due. Sessions are deleted
  // last, after the fold and the other deletes have run, so the checks below cover the undoing of
  // all those steps.
  ASSERT_TRUE(s.db().exec("CREATE TRIGGER refuse BEFORE DELETE ON sessions BEGIN SELECT RAISE(ABORT, 'refused'); END")
                  .ok());
  const int64_t samples = count(s, "measurements");

  auto failed = sweep_retention(s, now - 48 * kHour, 48 * kHour);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(), "SQLite error: refused");
  EXPECT_FALSE(s.db().in_transaction());
  EXPECT_EQ(count(s, "measurements"), samples);
  EXPECT_EQ(count(s, "measurements_1m"), 0);  // the roll-up went with the rest
  EXPECT_EQ(count(s, "sessions"), 1);
  EXPECT_EQ(count(s, "lag_markers"), 1);
}

int cache_bytes(Store& s) {
  int used = 0, highest = 0;
  // The last argument leaves the counters alone; SQLite reports no high-water mark for this one,
  // so only `used` has a meaning.
  sqlite3_db_status(s.db().raw(), SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0);
  return used;
}

// The oldest pages a sweep reads are never read again: what it cached is
// given back afterwards, when it succeeded and when it failed; a caller
// that gives it back later (history being looked at) keeps it until then.
TEST(RetentionSweep, GivesBackThePageCacheItFilled) {
  for (const auto& [fails, give_back] : {std::pair{false, true}, std::pair{true, true}, std::pair{false, false}}) {
    SCOPED_TRACE(std::string(fails ? "failing sweep" : "sweep") + (give_back ? "" : ", given back later"));
    testing::TempDir dir;
    // A file, because the pages of a ":memory:" database are its data and not a cache that can be
    // given back.
    auto s = Store::open(dir.file("zr.sqlite"));
    ASSERT_TRUE(s.ok()) << s.error().text();
    const uint64_t now = 1'765'500'000'000;
    seed_samples(*s, now - 30 * kHour, now, 1'000);
    add_session(*s, "session-old", now - 50 * kHour, now - 49 * kHour, 0);
    if (fails) {
      ASSERT_TRUE(s->db().exec("CREATE TRIGGER refuse BEFORE DELETE ON sessions BEGIN SELECT RAISE(ABORT, 'r'); END")
                      .ok());
    }
    ASSERT_GT(query_int(s->db(), "SELECT COUNT(*) FROM measurements WHERE latency_ms >= 0"), 0);
    // Without a full cache beforehand, the small size expected after the sweep would prove little.
    ASSERT_GT(cache_bytes(*s), 1'000'000);  // a full scan filled it

    EXPECT_EQ(sweep_retention(*s, now - 48 * kHour, 48 * kHour, give_back).ok(), !fails);
    if (give_back) {
      EXPECT_LT(cache_bytes(*s), 64 * 1024);
    } else {
      EXPECT_GT(cache_bytes(*s), 1'000'000);
    }
    // The six folded hours lie inside the 48 h window, so their minute rows stay once committed;
    // after a failure the rollback leaves none.
    EXPECT_EQ(count(*s, "measurements_1m") > 0, !fails);
  }
}

}  // namespace
}  // namespace zr::store
