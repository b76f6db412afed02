#include "store/measurements.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "store/retention.h"
#include "store/sample_hours.h"
#include "store/store.h"
#include "store/testing/test_support.h"
#include "store/writer.h"

namespace zr::store {
namespace {

// The same samples, bit for bit, in the same order.
void expect_same_samples(const std::vector<model::Measurement>& got, const std::vector<model::Measurement>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i].ts, want[i].ts) << i;
    ASSERT_EQ(std::memcmp(&got[i].latency_ms, &want[i].latency_ms, sizeof(float)), 0) << i;
    ASSERT_EQ(std::memcmp(&got[i].jitter_ms, &want[i].jitter_ms, sizeof(float)), 0) << i;
    ASSERT_EQ(std::memcmp(&got[i].loss_pct, &want[i].loss_pct, sizeof(float)), 0) << i;
  }
}

class MeasurementsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = Store::open(":memory:");
    ASSERT_TRUE(s.ok()) << s.error().text();
    store_.emplace(std::move(s).value());
  }
  void raw(int64_t ts, double lat, double jit = 1.0, double loss = 0.0) { insert("measurements", ts, lat, jit, loss); }
  void minute(int64_t ts, double lat, double jit = 1.0, double loss = 0.0) {
    insert("measurements_1m", ts, lat, jit, loss);
  }
  void insert(const char* table, int64_t ts, double lat, double jit, double loss) {
    auto st = store_->db().prepare(std::string("INSERT INTO ") + table +
                                   " (ts, latency_ms, jitter_ms, loss_pct) VALUES (?1, ?2, ?3, ?4)");
    ASSERT_TRUE(st.ok()) << st.error().text();
    st->bind_int(1, ts).bind_real(2, lat).bind_real(3, jit).bind_real(4, loss);
    auto r = st->run();
    ASSERT_TRUE(r.ok()) << r.error().text();
  }
  std::vector<model::Measurement> recent(uint64_t window, uint32_t points, uint64_t now) {
    auto r = recent_measurements(*store_, window, points, now);
    EXPECT_TRUE(r.ok()) << r.error().text();
    return r.ok() ? r.value() : std::vector<model::Measurement>{};
  }
  // Two hours and forty minutes of samples every 500 ms from 0, written
  // after a running service looked: the time of the next sample.
  int64_t live_hours() {
    (void)store_->samples_unchanged_elsewhere();
    EXPECT_TRUE(store_->db().exec("BEGIN").ok());
    int64_t t = 0;
    for (; t < 2 * kHour + 40 * 60'000; t += 500) raw(t, 20.0 + t / 500 % 13 * 0.25, 1.0, t % 7'000 == 0 ? 50.0 : 0.0);
    EXPECT_TRUE(store_->db().exec("COMMIT").ok());
    return t;
  }
  // Appends `n` samples every 500 ms from `t` on, as the service does.
  void append_live(int64_t& t, int n) {
    for (int i = 0; i < n; ++i, t += 500) raw(t, 30.0 + i % 3, 2.0, 0.0);
  }
  // The sample-read work of `ask` (an answer that says what one read afresh
  // says) after each kind of change to the live hours of live_hours().
  testing::AppendCosts costs_of_changes(int64_t& t, const std::function<int64_t()>& ask) {
    testing::AppendCosts c;
    c.unchanged = ask();
    append_live(t, 40);
    c.appended = ask();
    raw(t - 60'000 + 250, 99.0);  // late
    c.late = ask();
    append_live(t, 120);
    c.appended_again = ask();
    EXPECT_TRUE(store_->db().exec("DELETE FROM measurements WHERE ts = " + std::to_string(2 * kHour + 600'000)).ok());
    c.deleted = ask();
    return c;
  }
  // The sample-read work of a kept read of [from, to], which must give the
  // samples read afresh.
  int64_t kept_read_work(testing::SampleReadWork& work, int64_t from, int64_t to, SpanEnd end) {
    (void)work.take();
    auto kept = measurements_between_kept(*store_, static_cast<uint64_t>(from), static_cast<uint64_t>(to), end);
    const int64_t steps = work.take();
    auto fresh = measurements_between(*store_, static_cast<uint64_t>(from), static_cast<uint64_t>(to));
    EXPECT_TRUE(kept.ok() && fresh.ok());
    if (kept.ok() && fresh.ok()) expect_same_samples(kept->to_vector(), *fresh);
    return steps;
  }
  static constexpr int64_t kHour = 3'600'000;
  // What the one statement grouping the pooled rows of both tables by
  // bucket gives for the window.
  std::vector<model::Measurement> grouped(uint64_t window, uint32_t points, uint64_t now) {
    const int64_t since = static_cast<int64_t>(window_start(now, window));
    const auto [earliest, latest] = span(since);
    if (earliest < 0) return {};
    auto st = store_->db().prepare(
        "SELECT MIN(ts), COALESCE(AVG(NULLIF(latency_ms, 0)), 0), AVG(jitter_ms), AVG(loss_pct) FROM ( "
        "SELECT ts, latency_ms, jitter_ms, loss_pct FROM measurements_1m WHERE ts >= ?1 "
        "UNION ALL SELECT ts, latency_ms, jitter_ms, loss_pct FROM measurements WHERE ts >= ?1 ) "
        "GROUP BY (ts - ?2) / ?3 ORDER BY MIN(ts) ASC");
    st->bind_int(1, since).bind_int(2, earliest).bind_int(3, bucket_width(earliest, latest, points));
    std::vector<model::Measurement> out;
    while (*st->step()) out.push_back({static_cast<uint64_t>(*st->get_i64(0)), *st->get_f32(1), *st->get_f32(2),
                                       *st->get_f32(3)});
    return out;
  }
  // What the statement of today's bucket-by-bucket reading gives: per
  // bucket the minute rows' TOTALs, then the raw rows', added as doubles;
  // latency over the rows with a reply (above 0) only.
  std::vector<model::Measurement> per_bucket(uint64_t window, uint32_t points, uint64_t now) {
    const int64_t since = static_cast<int64_t>(window_start(now, window));
    const auto [earliest, latest] = span(since);
    if (earliest < 0) return {};
    const int64_t width = bucket_width(earliest, latest, points);
    auto st = store_->db().prepare(
        "SELECT MIN(ts), TOTAL(latency_ms), TOTAL(jitter_ms), TOTAL(loss_pct), COUNT(*), COUNT(NULLIF(latency_ms, 0)) "
        "FROM measurements_1m WHERE ts >= ?1 AND ts < ?2 UNION ALL SELECT MIN(ts), TOTAL(latency_ms), "
        "TOTAL(jitter_ms), TOTAL(loss_pct), COUNT(*), COUNT(NULLIF(latency_ms, 0)) FROM measurements "
        "WHERE ts >= ?1 AND ts < ?2");
    std::vector<model::Measurement> out;
    for (int64_t lo = earliest; lo <= latest; lo += width) {
      st->reset();
      st->bind_int(1, lo).bind_int(2, lo + width);
      double sums[3] = {0, 0, 0};
      int64_t n = 0, replied = 0, first = 0;
      while (*st->step()) {
        const int64_t here = *st->get_i64(4);
        if (here == 0) continue;
        first = n == 0 ? *st->get_i64(0) : std::min(first, *st->get_i64(0));
        n += here;
        replied += *st->get_i64(5);
        for (int i = 0; i < 3; ++i) sums[i] += *st->get_f64(1 + i);
      }
      if (n > 0) {
        const auto d = static_cast<double>(n);
        const float latency = replied > 0 ? static_cast<float>(sums[0] / static_cast<double>(replied)) : 0.0f;
        out.push_back({static_cast<uint64_t>(first), latency, static_cast<float>(sums[1] / d),
                       static_cast<float>(sums[2] / d)});
      }
    }
    return out;
  }
  // The first and last time at or after `since` in both tables; -1, -1
  // when there is none.
  std::pair<int64_t, int64_t> span(int64_t since) {
    auto st = store_->db().prepare("SELECT MIN(ts), MAX(ts) FROM (SELECT ts FROM measurements WHERE ts >= ?1 "
                                   "UNION ALL SELECT ts FROM measurements_1m WHERE ts >= ?1)");
    st->bind_int(1, since);
    EXPECT_TRUE(*st->step());
    if (st->is_null(0)) return {-1, -1};
    return {*st->get_i64(0), *st->get_i64(1)};
  }
  std::optional<Store> store_;
};

// Equal points; `exact` asks for the same floats, else within 4 ulps (the
// pooled AVG adds in another order).
void expect_same_points(const std::vector<model::Measurement>& got, const std::vector<model::Measurement>& want,
                        bool exact) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].ts, want[i].ts) << i;
    if (exact) {
      EXPECT_EQ(got[i].latency_ms, want[i].latency_ms) << i;
      EXPECT_EQ(got[i].jitter_ms, want[i].jitter_ms) << i;
      EXPECT_EQ(got[i].loss_pct, want[i].loss_pct) << i;
    } else {
      EXPECT_FLOAT_EQ(got[i].latency_ms, want[i].latency_ms) << i;
      EXPECT_FLOAT_EQ(got[i].jitter_ms, want[i].jitter_ms) << i;
      EXPECT_FLOAT_EQ(got[i].loss_pct, want[i].loss_pct) << i;
    }
  }
}

TEST(BucketArithmetic, WidthAndWindowStart) {
  EXPECT_EQ(bucket_width(0, 7'200'000, 500), 14'401);
  EXPECT_EQ(bucket_width(1'000, 1'000 + 999'000, 500), 1'999);
  EXPECT_EQ(bucket_width(5, 5, 500), 1);
  EXPECT_EQ(bucket_width(9, 5, 500), 1);  // negative spread counts as 0
  EXPECT_EQ(window_start(10'000, 3'000), 7'000u);
  EXPECT_EQ(window_start(1'000, 3'000), 0u);
}

TEST_F(MeasurementsTest, EmptyWindowAndRawUpToMaxPoints) {
  const uint64_t now = 1'000'000;
  EXPECT_TRUE(recent(60'000, 5, now).empty());

  raw(now - 120'000, 99.0);  // outside the window
  for (int i = 0; i < 5; ++i) raw(now - 50'000 + i * 1'000, 10.0 + i);
  auto got = recent(60'000, 5, now);
  ASSERT_EQ(got.size(), 5u);  // exactly max_points: raw
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(got[i].ts, now - 50'000 + i * 1'000);
    EXPECT_FLOAT_EQ(got[i].latency_ms, 10.0f + i);
  }

  raw(now - 44'500, 50.0);  // one more switches to buckets
  // spread 5,500 ms / 5 + 1 = 1,101 ms wide: {10, 11}, {12}, {13}, {14}, {50}
  got = recent(60'000, 5, now);
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got.front().ts, now - 50'000);
  EXPECT_FLOAT_EQ(got.front().latency_ms, 10.5f);
  EXPECT_EQ(got.back().ts, now - 44'500);
  EXPECT_FLOAT_EQ(got.back().latency_ms, 50.0f);

  // max_points 0 (direct callers only) returns every row.
  EXPECT_EQ(recent(60'000, 0, now).size(), 6u);
}

TEST_F(MeasurementsTest, TwoHourSpreadGivesAtMost500Points) {
  const int64_t t0 = 10'000'000;
  // One sample a second over 7,200 s.
  for (int64_t t = t0; t <= t0 + 7'200'000; t += 1'000) raw(t, static_cast<double>((t - t0) / 1'000 % 7));
  auto got = recent(7'200'000 + 1, 500, t0 + 7'200'000);
  ASSERT_FALSE(got.empty());
  EXPECT_LE(got.size(), 500u);
  EXPECT_GE(got.size(), 499u);
  // Bucket width 14,401 ms: every point starts a bucket at t0 + k * 14,401,
  // rounded up to the next whole second of the samples.
  for (size_t k = 0; k < got.size(); ++k) {
    const int64_t bucket_start = t0 + static_cast<int64_t>(k) * 14'401;
    EXPECT_EQ(static_cast<int64_t>(got[k].ts), (bucket_start - t0 + 999) / 1'000 * 1'000 + t0) << k;
  }
}

TEST_F(MeasurementsTest, SameTimeEverywhereGivesWidthOne) {
  const uint64_t now = 100'000;
  for (int i = 0; i < 4; ++i) raw(90'000, 10.0 * (i + 1));
  for (int i = 0; i < 3; ++i) raw(91'000, 1.0);
  auto got = recent(60'000, 2, now);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].ts, 90'000u);
  EXPECT_FLOAT_EQ(got[0].latency_ms, 25.0f);
  EXPECT_EQ(got[1].ts, 91'000u);
}

TEST_F(MeasurementsTest, MinuteAveragesThenRawInTimeOrder) {
  const uint64_t now = 10'000'000;
  raw(9'990'000, 4.0);
  minute(9'840'000, 1.0);
  minute(9'900'000, 2.0);
  raw(9'960'000, 3.0);
  auto got = recent(600'000, 500, now);
  ASSERT_EQ(got.size(), 4u);
  const uint64_t want_ts[] = {9'840'000, 9'900'000, 9'960'000, 9'990'000};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(got[i].ts, want_ts[i]);
    EXPECT_FLOAT_EQ(got[i].latency_ms, i + 1.0f);
  }
  // A window longer than the clock counts from time 0.
  EXPECT_EQ(recent(now + 5, 500, now).size(), 4u);
}

// Long windows are averaged bucket by bucket (or, for very many points, by
// one GROUP BY); either way the points must be those of the one statement
// that groups the pooled rows of both tables by bucket.
TEST_F(MeasurementsTest, BucketsMatchOneGroupByOverThePooledRows) {
  const int64_t hour = 3'600'000;
  // Every 17th minute had no reply.
  for (int64_t t = 0; t < 3 * hour; t += 60'000)
    minute(t, t / 60'000 % 17 == 0 ? 0.0 : 20.0 + t / 60'000 % 9, 2.0, t / 60'000 % 4 * 0.5);
  int64_t t = 3 * hour;
  for (int i = 0; i < 12'000; ++i) {
    t += 173 + (i % 5 == 0 ? 0 : 40);
    if (i % 3'000 == 0) t += 400'000;  // gaps: empty buckets
    raw(t, (i * 7 % 50) + 0.25, i % 11 * 0.5, i % 97 == 0 ? 50.0 : 0.0);
    // Runs without a reply (latency 0), some a whole bucket long.
    if (i % 1'000 < 40 || i % 89 == 0) raw(t + 1, 0.0, 0.0, 100.0);
    // Toward the end, buckets hold rows of both tables, either one first.
    if (i >= 10'000 && i % 2 == 0) minute(t - 100, 40.0 + i % 3, 1.0, 1.0);
  }
  const uint64_t now = static_cast<uint64_t>(t) + 1'000;

  auto reference = [&](uint64_t window, uint32_t points) { return grouped(window, points, now); };

  struct Case {
    uint64_t window;
    uint32_t points;
  };
  const Case cases[] = {
      {now, 500},            // minute rows and raw samples, one statement per bucket
      {2 * 3'600'000, 500},  // the last two hours
      {now, 1'999},          // the last count of buckets read one by one
      {now, 9'000},          // more buckets than that: one GROUP BY
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.window) + " ms, " + std::to_string(c.points) + " points");
    const auto got = recent(c.window, c.points, now);
    EXPECT_LE(got.size(), c.points);
    expect_same_points(got, reference(c.window, c.points), false);
  }
}

// Long windows add up kept 10 s chunk sums between requests. Whatever
// changed in between (new samples in the current hour, a late one in an
// old hour, a retention sweep, deleted rows, a clear), every answer must be
// the one read afresh: the same floats as the per-bucket statements (the
// raw values here add up exactly), within rounding of the pooled GROUP BY.
TEST_F(MeasurementsTest, KeptChunkSumsGiveTheBucketsReadAfresh) {
  const int64_t hour = 3'600'000;
  // Every 17th minute had no reply.
  for (int64_t t = 0; t < 4 * hour; t += 60'000)
    minute(t, t / 60'000 % 17 == 0 ? 0.0 : 20.0 + t / 60'000 % 9, 2.0, t / 60'000 % 4 * 0.5);
  ASSERT_TRUE(store_->db().exec("BEGIN").ok());
  int64_t t = 4 * hour;
  for (int i = 0;; ++i) {
    t += i % 2 == 0 ? 190 : 230;
    if (i % 9'000 == 4'000) t += 250'000;                   // empty buckets
    if (t >= 5 * hour + hour / 2 && t < 7 * hour) t = 7 * hour + 123;  // an hour without raw samples
    if (t >= 8 * hour + 1'700'000) break;
    raw(t, (i * 7 % 50) + 0.25, i % 11 * 0.5, i % 97 == 0 ? 50.0 : 0.0);
    // Runs without a reply (latency 0), some a whole chunk long.
    if (i % 2'000 < 120 || i % 89 == 0) raw(t + 1, 0.0, 0.0, 100.0);
    // At the end buckets hold rows of both tables, either one first.
    if (t > 8 * hour + 1'000'000 && i % 50 == 0) minute(t - 100, 40.0 + i % 3, 1.0, 1.0);
  }
  ASSERT_TRUE(store_->db().exec("COMMIT").ok());
  const uint64_t now = static_cast<uint64_t>(t) + 1'000;

  struct Case {
    uint64_t window;
    uint32_t points;
  };
  const Case cases[] = {
      {now, 500},                // 60 s buckets, edges inside chunks, across hours
      {now, 77},                 // buckets of many chunks
      {now, 1},                  // one bucket of everything
      {3 * 3'600'000 + 1, 311},  // an odd width over raw samples only
      {8'000, 3},                // a window narrower than a chunk
  };
  auto check = [&](const char* after, bool pooled_exact) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(after) + ": " + std::to_string(c.window) + " ms, " + std::to_string(c.points) +
                   " points");
      const auto got = recent(c.window, c.points, now);
      EXPECT_LE(got.size(), c.points);
      expect_same_points(got, per_bucket(c.window, c.points, now), true);
      expect_same_points(got, grouped(c.window, c.points, now), pooled_exact);
    }
  };
  check("first request", true);
  ASSERT_FALSE(recent(now, 500, now).empty());
  check("nothing changed", true);

  for (int i = 0; i < 20; ++i) raw(t - 20 * 97 + i * 97, 99.5, 3.0, 25.0);  // the current hour
  raw(4 * hour + 77, 0.75);                                                 // late, in an old hour
  check("new samples", true);

  // A day later the first raw hour rolls up into minute averages and the
  // first minute rows go (their averages add up in another order now).
  ASSERT_TRUE(sweep_retention(*store_, 26 * hour, 29 * hour + 30'000).ok());
  check("a sweep", false);

  ASSERT_TRUE(store_->db().exec("DELETE FROM measurements WHERE ts >= " + std::to_string(7 * hour + 1'234'567) +
                                " AND ts < " + std::to_string(7 * hour + 1'456'789)).ok());
  check("deleted rows", false);

  ASSERT_TRUE(clear_history(*store_).ok());
  EXPECT_TRUE(recent(now, 500, now).empty());
}

// The service appends a sample to the live hour every probe interval, so
// every request after a pause finds that hour changed. What it reads again
// is the chunks the new samples went into, not the hour; a late sample or a
// delete still has the hour read whole. The points are those read afresh
// either way.
TEST_F(MeasurementsTest, SamplesAppendedToTheLiveHourAreReadWithoutTheRestOfIt) {
  int64_t t = live_hours();
  testing::SampleReadWork work(store_->db());
  auto request = [&]() {
    const auto now = static_cast<uint64_t>(t) + 1'000;
    const auto got = recent(now, 100, now);
    EXPECT_FALSE(got.empty());
    expect_same_points(got, per_bucket(now, 100, now), true);
    (void)work.take();  // leaves out the expected points' own reading
  };
  request();
  const testing::AppendCosts costs = costs_of_changes(t, [&] {
    (void)work.take();
    const auto now = static_cast<uint64_t>(t) + 1'000;
    EXPECT_FALSE(recent(now, 100, now).empty());
    const int64_t steps = work.take();
    request();  // the same points as read afresh
    return steps;
  });
  SCOPED_TRACE(costs.describe());
  EXPECT_TRUE(costs.appendsReadAlone());
}

// The retention sweep folds part of the oldest raw hour into minute
// averages every five minutes. The chunk sums kept of that hour are read
// again right after it (reread_changed_chunks), so the next long chart
// reads no more than with nothing changed; the points are those read
// afresh. Without the reread the chart reads the hour again itself: the
// cost the reread moves out of the request.
TEST_F(MeasurementsTest, AnHourTheSweepFoldedIsReadAgainBeforeTheNextChart) {
  const int64_t hour = 3'600'000, day = 24 * hour;
  const int64_t start = 30 * hour;
  (void)store_->samples_unchanged_elsewhere();
  ASSERT_TRUE(store_->db().exec("BEGIN").ok());
  for (int64_t t = start; t < start + 3 * hour; t += 1'000) raw(t, 20.0 + t / 1'000 % 11 * 0.5, 1.0, t % 9'000 == 0 ? 50.0 : 0.0);
  ASSERT_TRUE(store_->db().exec("COMMIT").ok());
  const uint64_t retention = 2 * day;
  testing::SampleReadWork work(store_->db());
  // The sweep at `now` folds the raw samples before start + `folded`.
  auto chart_after_sweep = [&](int64_t folded, bool reread) {
    const auto now = static_cast<uint64_t>(start + day + folded + 30'000);
    EXPECT_TRUE(sweep_retention(*store_, retention, now, false).ok());
    if (reread) {
      EXPECT_TRUE(reread_changed_chunks(*store_).ok());
    }
    (void)work.take();
    const auto got = recent(retention, 100, now);
    const int64_t steps = work.take();
    EXPECT_FALSE(got.empty());
    expect_same_points(got, per_bucket(retention, 100, now), true);
    return steps;
  };
  const auto first = static_cast<uint64_t>(start + day);
  ASSERT_FALSE(recent(retention, 100, first).empty());
  (void)work.take();
  ASSERT_FALSE(recent(retention, 100, first).empty());
  const int64_t unchanged = work.take();
  const int64_t swept = chart_after_sweep(25 * 60'000, false);
  const int64_t reread = chart_after_sweep(35 * 60'000, true);
  const int64_t reread_again = chart_after_sweep(65 * 60'000, true);  // into the second hour
  SCOPED_TRACE("unchanged " + std::to_string(unchanged) + ", swept " + std::to_string(swept) + ", reread " +
               std::to_string(reread) + "/" + std::to_string(reread_again));
  EXPECT_LT((reread - unchanged) * 10, swept - unchanged);
  EXPECT_LT((reread_again - unchanged) * 10, swept - unchanged);
}

// A chunk that does not add up (a time stored as a fraction, as no writer
// of ours does) sends its buckets to the per-bucket statement: the same
// points as before chunks were kept.
TEST_F(MeasurementsTest, AChunkThatDoesNotAddUpIsReadDirectly) {
  for (int64_t t = 500; t < 2 * 3'600'000; t += 1'000) raw(t, t / 1'000 % 13 + 0.5);
  // The first time of its chunk, not of its bucket.
  ASSERT_TRUE(store_->db().exec("INSERT INTO measurements (ts, latency_ms, jitter_ms, loss_pct) "
                                "VALUES (4000000.5, 64.0, 1.0, 0.0)").ok());
  const uint64_t now = 2 * 3'600'000;
  const auto got = recent(now, 100, now);
  ASSERT_FALSE(got.empty());
  expect_same_points(got, per_bucket(now, 100, now), true);
}

TEST_F(MeasurementsTest, BetweenIncludesBothEnds) {
  for (int64_t t : {999, 1'000, 1'500, 2'000, 2'001}) raw(t, 1.0);
  minute(1'200, 2.0);
  auto got = measurements_between(*store_, 1'000, 2'000);
  ASSERT_TRUE(got.ok());
  std::vector<uint64_t> ts;
  for (auto& m : got.value()) ts.push_back(m.ts);
  EXPECT_EQ(ts, (std::vector<uint64_t>{1'000, 1'200, 1'500, 2'000}));
}

TEST_F(MeasurementsTest, UndecodableRowsAreLoggedAndSkipped) {
  raw(1'000, 1.0);
  ASSERT_TRUE(store_->db().exec("INSERT INTO measurements (ts, latency_ms, jitter_ms, loss_pct) VALUES (1500, 'x', 1.0, 0.0);"
                                "INSERT INTO measurements (ts, latency_ms, jitter_ms, loss_pct) VALUES (-5, 1.0, 1.0, 0.0);"
                                "INSERT INTO measurements (ts, latency_ms, jitter_ms, loss_pct) VALUES (1800, 7, 1.0, 0.0);")
                  .ok());
  ::testing::internal::CaptureStderr();
  auto got = measurements_between(*store_, 0, 5'000);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(got.ok());
  ASSERT_EQ(got->size(), 2u);  // the INTEGER latency 7 is accepted
  EXPECT_FLOAT_EQ((*got)[1].latency_ms, 7.0f);
  EXPECT_EQ(err.find("[zr-daemon] store: dropping undecodable measurement row: "), 0u) << err;
  size_t lines = 0;
  for (char c : err) lines += c == '\n';
  EXPECT_EQ(lines, 1u) << err;  // the negative time is outside 0..5000
}

// A long span read again and again takes its finished hours from the
// samples kept since the last read. Whatever changed in between (new
// samples, a late one in an old hour, a retention sweep, deleted rows, a
// clear), every list must be the one read afresh, in the same order where
// times are equal (rows of both tables, rows of one time in one table).
TEST_F(MeasurementsTest, KeptHoursGiveTheSamplesReadAfresh) {
  const int64_t hour = 3'600'000;
  for (int64_t t = 0; t < 3 * hour; t += 60'000) minute(t, 20.0 + t / 60'000 % 9, 2.0, t / 60'000 % 4 * 0.5);
  ASSERT_TRUE(store_->db().exec("BEGIN").ok());
  int64_t t = 3 * hour - 2 * 60'000;  // two minutes beside minute rows
  for (int i = 0; t < 8 * hour + 1'234'567; ++i) {
    t += i % 2 == 0 ? 700 : 900;
    if (t >= 5 * hour && t < 6 * hour) t = 6 * hour;  // an hour without samples
    raw(t, i % 37 + 0.1 * (i % 7), i % 5 * 0.3, i % 89 == 0 ? 25.0 : 0.0);
    if (i % 1'000 == 0) raw(t, 1.0 + i % 3, 0.5, 0.0);  // two rows of one time
  }
  raw(8 * hour, 33.0);            // the first time of an hour
  raw(3 * hour - 60'000, 6.0);    // the time of a minute row
  ASSERT_TRUE(store_->db().exec("COMMIT").ok());
  const int64_t now = t + 1'000;

  struct Span {
    const char* what;
    int64_t from, to;
    SpanEnd end = SpanEnd::growing;
  };
  const Span spans[] = {
      {"an open session", 3 * hour + 1'234'000, now},
      {"reaching into minute rows", hour + hour / 2, now},
      {"ending inside an hour", 3 * hour + 17, 7 * hour + 999'999},
      {"ending where an hour starts", 3 * hour, 8 * hour},
      {"ending where an hour ends", 4 * hour + 5, 8 * hour - 1},
      {"starting where an hour starts", 4 * hour, now},
      {"longer than the hours looked at", 0, 60 * hour},
      {"backwards", now, 3 * hour},
      {"ended inside an hour", 3 * hour + 17, 7 * hour + 999'999, SpanEnd::fixed},
      {"ended where an hour starts", 3 * hour, 8 * hour, SpanEnd::fixed},
      {"ended where an hour ends", 4 * hour + 5, 8 * hour - 1, SpanEnd::fixed},
      {"ended within one hour", 6 * hour + 5, 6 * hour + 2'000'000, SpanEnd::fixed},
      {"ended in the live hour", 4 * hour + 1'000, now - 1'500, SpanEnd::fixed},
      {"ended among minute rows", hour / 2, 2 * hour + 77'777, SpanEnd::fixed},
      {"ended, backwards", now, 3 * hour, SpanEnd::fixed},
      {"up to the largest time", 4 * hour, std::numeric_limits<int64_t>::max()},
      {"ended at the largest time", 4 * hour, std::numeric_limits<int64_t>::max(), SpanEnd::fixed},
  };
  auto check = [&](const char* after) {
    for (int round = 0; round < 2; ++round) {
      for (const auto& s : spans) {
        SCOPED_TRACE(std::string(after) + ", " + s.what + ", round " + std::to_string(round));
        const auto from = static_cast<uint64_t>(s.from), to = static_cast<uint64_t>(s.to);
        auto kept = measurements_between_kept(*store_, from, to, s.end);
        auto fresh = measurements_between(*store_, from, to);
        ASSERT_TRUE(kept.ok() && fresh.ok());
        ASSERT_EQ(kept->size(), fresh->size());
        expect_same_samples(kept->to_vector(), *fresh);
        // Thinned as a list in pieces, the same points as from one list.
        for (size_t chunk : {size_t{1}, size_t{7}, fresh->size() / 3 + 1}) {
          expect_same_samples(downsample_list(*kept, chunk), downsample_measurements(*fresh, chunk));
        }
      }
    }
  };
  check("first reads");
  // Hours are kept, within the bound.
  EXPECT_GT(store_->memo<SampleHours>().kept_hours(), 0u);
  EXPECT_LE(store_->memo<SampleHours>().bytes(), SampleHours::kMaxBytes);

  for (int i = 0; i < 30; ++i) raw(now - 3'000 + i * 100, 99.5, 3.0, 25.0);  // the current hour
  raw(3 * hour + 1'234'000 + 700, 0.75);  // late, in a kept hour, beside a row of the same time
  raw(3 * hour + 1'233'999, 1.5);         // late, just before an open session's start
  raw(5 * hour + 10, 2.5);                // late, in the hour that had none
  raw(7 * hour + 999'000, 4.25);          // late, just before an ended span's end
  check("new samples");

  // The first raw hour and the ones before roll up into minute averages;
  // the first minute rows go.
  ASSERT_TRUE(sweep_retention(*store_, 26 * hour, 28 * hour + 30'000).ok());
  check("a sweep");

  ASSERT_TRUE(store_->db().exec("DELETE FROM measurements WHERE ts >= " + std::to_string(6 * hour + 1'234'567) +
                                " AND ts < " + std::to_string(6 * hour + 1'456'789)).ok());
  check("deleted rows");

  ASSERT_TRUE(clear_history(*store_).ok());
  auto kept = measurements_between_kept(*store_, 0, static_cast<uint64_t>(now));
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(kept->size(), 0u);
}

// An ended session's detail asked again reads no samples: its last hour
// is kept up to the session's end, while the service goes on appending to
// that hour. A late sample before the end has that hour read again.
TEST_F(MeasurementsTest, AnEndedSpanAskedAgainReadsNoSamples) {
  int64_t t = live_hours();
  const int64_t from = kHour / 3, end = 2 * kHour + 20 * 60'000;
  testing::SampleReadWork work(store_->db());
  EXPECT_GT(kept_read_work(work, from, end, SpanEnd::fixed), 0);
  EXPECT_EQ(kept_read_work(work, from, end, SpanEnd::fixed), 0);
  append_live(t, 50);  // the service goes on
  EXPECT_EQ(kept_read_work(work, from, end, SpanEnd::fixed), 0);
  raw(end - 250, 99.0);  // late, before the end
  EXPECT_GT(kept_read_work(work, from, end, SpanEnd::fixed), 0);
  EXPECT_EQ(kept_read_work(work, from, end, SpanEnd::fixed), 0);
}

// The open session's span grows with every sample the service appends:
// read again, it reads the samples appended since, not its last hour
// again; a late sample or a delete has that hour read whole. The samples
// are those read afresh either way.
TEST_F(MeasurementsTest, AGrowingSpanReadsOnlyTheSamplesAppendedSince) {
  int64_t t = live_hours();
  const int64_t from = kHour / 3;
  testing::SampleReadWork work(store_->db());
  auto ask = [&] { return kept_read_work(work, from, t + 300, SpanEnd::growing); };
  (void)ask();
  const testing::AppendCosts costs = costs_of_changes(t, ask);
  SCOPED_TRACE(costs.describe());
  EXPECT_TRUE(costs.appendsReadAlone());
  // Into the next hour: the one before is read whole once, as a whole hour.
  append_live(t, 2 * 60 * 30);
  (void)ask();
  append_live(t, 10);
  EXPECT_LT(ask(), costs.late);
}

// Every echo took 25 ms and the line was cut once: no averaged latency may
// read below 25 ms; a bucket or chunk without any reply has none (0).
TEST_F(MeasurementsTest, ACutDoesNotPullLatencyAveragesDown) {
  const int64_t hour = 3'600'000;
  // Six hours of 1 s samples; a 10 min cut in the fifth hour: its window
  // still held replies for the first 20 s, then none.
  const int64_t cut = 4 * hour + 600'000;
  ASSERT_TRUE(store_->db().exec("BEGIN").ok());
  std::vector<model::Measurement> all;
  for (int64_t t = 0; t < 6 * hour; t += 1'000) {
    const bool in_cut = t >= cut && t < cut + 600'000;
    const bool window_empty = in_cut && t >= cut + 20'000;
    const model::Measurement m{static_cast<uint64_t>(t), window_empty ? 0.0f : 25.0f, window_empty ? 0.0f : 1.0f,
                               in_cut ? 100.0f : 0.0f};
    raw(t, m.latency_ms, m.jitter_ms, m.loss_pct);
    all.push_back(m);
  }
  ASSERT_TRUE(store_->db().exec("COMMIT").ok());
  const uint64_t now = 6 * hour;

  const auto only_25_or_none = [](const std::vector<model::Measurement>& points, const char* what) {
    SCOPED_TRACE(what);
    ASSERT_FALSE(points.empty());
    size_t none = 0;
    for (const auto& p : points) {
      if (p.latency_ms == 0.0f) {
        ++none;
        EXPECT_GT(p.loss_pct, 0.0f) << p.ts;  // only inside the cut
      } else {
        EXPECT_FLOAT_EQ(p.latency_ms, 25.0f) << p.ts;
      }
    }
    EXPECT_GT(none, 0u);  // the cut has buckets without a reply
  };
  only_25_or_none(recent(now, 500, now), "buckets over the kept chunks");
  only_25_or_none(recent(2 * hour + 1, 1'000, now - hour), "buckets read one by one");
  only_25_or_none(recent(now, 9'000, now), "one GROUP BY");
  only_25_or_none(downsample_measurements(all, 120), "thinned for a chart");

  // Rolled up into minutes: a minute without a reply keeps 0, one with a few
  // replies their mean; the loss averages every sample as before.
  ASSERT_TRUE(sweep_retention(*store_, 30 * 86'400'000ull, now + 86'400'000).ok());
  EXPECT_EQ(testing::query_int(store_->db(), "SELECT COUNT(*) FROM measurements"), 0);
  auto minutes = store_->db().prepare("SELECT ts, latency_ms, loss_pct FROM measurements_1m WHERE ts >= ?1 AND "
                                      "ts < ?2 ORDER BY ts");
  ASSERT_TRUE(minutes.ok());
  minutes->bind_int(1, cut).bind_int(2, cut + 120'000);
  ASSERT_TRUE(*minutes->step());
  EXPECT_DOUBLE_EQ(*minutes->get_f64(1), 25.0);  // 20 of 60 samples with a reply
  EXPECT_DOUBLE_EQ(*minutes->get_f64(2), 100.0);
  ASSERT_TRUE(*minutes->step());
  EXPECT_DOUBLE_EQ(*minutes->get_f64(1), 0.0);
  only_25_or_none(recent(now, 500, now), "minute rows");
}

TEST(Downsample, ChunksMiddleTimeMeanAndPeakLoss) {
  std::vector<model::Measurement> in = {
      {1, 10.0f, 1.0f, 0.0f}, {2, 20.0f, 3.0f, 0.0f}, {3, 1.0f, 1.0f, 5.0f},
      {4, 3.0f, 1.0f, 2.0f},  {5, 7.0f, 2.0f, std::numeric_limits<float>::quiet_NaN()},
  };
  auto out = downsample_measurements(in, 2);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].ts, 2u);
  EXPECT_FLOAT_EQ(out[0].latency_ms, 15.0f);
  EXPECT_FLOAT_EQ(out[0].jitter_ms, 2.0f);
  EXPECT_FLOAT_EQ(out[0].loss_pct, 0.0f);
  EXPECT_EQ(out[1].ts, 4u);
  EXPECT_FLOAT_EQ(out[1].loss_pct, 5.0f);
  EXPECT_EQ(out[2].ts, 5u);
  EXPECT_FLOAT_EQ(out[2].loss_pct, 0.0f);  // NaN passed over, never below 0
  EXPECT_TRUE(downsample_measurements({}, 3).empty());
}

}  // namespace
}  // namespace zr::store
