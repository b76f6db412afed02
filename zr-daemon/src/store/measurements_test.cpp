#include "store/measurements.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "store/retention.h"
#include "store/sample_sums.h"
#include "store/store.h"
#include "store/testing/test_support.h"
#include "store/writer.h"

namespace zr::store {
namespace {

constexpr int64_t kHour = 3'600'000;

class MeasurementsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = Store::open(":memory:");
    ASSERT_TRUE(s.ok()) << s.error().text();
    store_.emplace(std::move(s).value());
  }
  // Raw samples go in as the store writer writes them; minute rows as the
  // sweep leaves them, their sums made afterwards.
  void raw(int64_t ts, double lat, double jit = 1.0, double loss = 0.0) {
    pending_.push_back({static_cast<uint64_t>(ts), static_cast<float>(lat), static_cast<float>(jit),
                        static_cast<float>(loss)});
    if (!batching_) flush();
  }
  void minute(int64_t ts, double lat, double jit = 1.0, double loss = 0.0) {
    flush();
    auto st = store_->db().prepare(
        "INSERT INTO measurements_1m (ts, latency_ms, jitter_ms, loss_pct) VALUES (?1, ?2, ?3, "
        "?4)");
    ASSERT_TRUE(st.ok()) << st.error().text();
    st->bind_int(1, ts).bind_real(2, lat).bind_real(3, jit).bind_real(4, loss);
    ASSERT_TRUE(st->run().ok());
    ASSERT_TRUE(resum_chunks(store_->db(), chunk_of(ts), chunk_of(ts) + kChunkMs).ok());
  }
  // Raw samples between begin() and end() go in as one batch.
  void begin() { batching_ = true; }
  void end() {
    batching_ = false;
    flush();
  }
  void flush() {
    if (pending_.empty()) return;
    ASSERT_TRUE(testing::store_samples(*store_, pending_));
    pending_.clear();
  }
  std::vector<model::Measurement> recent(uint64_t window, uint32_t points, uint64_t now) {
    auto r = recent_measurements(*store_, window, points, now);
    EXPECT_TRUE(r.ok()) << r.error().text();
    return r.ok() ? r.value() : std::vector<model::Measurement>{};
  }
  // The points of recent_measurements worked out the plain way: every row
  // of the window with its weight by the rule (testing::rule_weights),
  // bucketed and averaged.
  std::vector<model::Measurement> reference(uint64_t window, uint32_t points, uint64_t now) {
    struct Row {
      int64_t ts;
      bool raw;
      model::Measurement m;
    };
    std::vector<Row> all;
    for (const auto& [table, is_raw] :
         {std::pair{"measurements", true}, std::pair{"measurements_1m", false}}) {
      auto st = store_->db().prepare(
          std::string("SELECT ts, latency_ms, jitter_ms, loss_pct FROM ") + table + " ORDER BY ts");
      while (*st->step()) {
        const int64_t ts = *st->get_i64(0);
        all.push_back(
            {ts,
             is_raw,
             {static_cast<uint64_t>(ts), *st->get_f32(1), *st->get_f32(2), *st->get_f32(3)}});
      }
    }
    std::stable_sort(all.begin(), all.end(),
                     [](const Row& a, const Row& b) { return a.ts < b.ts; });
    std::vector<int64_t> raw_times;
    for (const Row& r : all) {
      if (r.raw) raw_times.push_back(r.ts);
    }
    const std::vector<int64_t> raw_weights = testing::rule_weights(raw_times);
    const auto since = static_cast<int64_t>(window_start(now, window));
    std::vector<std::pair<Row, int64_t>> in;
    size_t next_raw = 0;
    for (const Row& r : all) {
      const int64_t w = r.raw ? raw_weights[next_raw++] : kMinuteRowWeightMs;
      if (r.ts >= since && r.ts <= static_cast<int64_t>(now)) in.push_back({r, w});
    }
    if (in.empty()) return {};
    const int64_t earliest = in.front().first.ts, latest = in.back().first.ts;
    const int64_t width = bucket_width(earliest, latest, points);
    std::map<int64_t, std::pair<int64_t, SampleSums>> buckets;
    for (const auto& [r, w] : in) {
      auto [it, fresh] = buckets.try_emplace((r.ts - earliest) / width, r.ts, SampleSums{});
      it->second.second.add(r.m, w);
    }
    std::vector<model::Measurement> out;
    for (const auto& [b, first_and_sums] : buckets) {
      const SampleSums& s = first_and_sums.second;
      out.push_back({static_cast<uint64_t>(first_and_sums.first), s.avg_latency(), s.avg_jitter(),
                     s.avg_loss()});
    }
    return out;
  }

  std::optional<Store> store_;
  std::vector<model::Measurement> pending_;
  bool batching_ = false;
};

// The same points: times exactly, averages within rounding (the sums add
// the same products in another order).
void expect_same_points(const std::vector<model::Measurement>& got,
                        const std::vector<model::Measurement>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].ts, want[i].ts) << i;
    EXPECT_FLOAT_EQ(got[i].latency_ms, want[i].latency_ms) << i;
    EXPECT_FLOAT_EQ(got[i].jitter_ms, want[i].jitter_ms) << i;
    EXPECT_FLOAT_EQ(got[i].loss_pct, want[i].loss_pct) << i;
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
  begin();
  for (int64_t t = t0; t <= t0 + 7'200'000; t += 1'000) raw(t, static_cast<double>((t - t0) / 1'000 % 7));
  end();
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
  begin();
  for (int i = 0; i < 4; ++i) raw(90'000, 10.0 * (i + 1));
  for (int i = 0; i < 3; ++i) raw(91'000, 1.0);
  end();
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

// Buckets are the time-weighted averages of their rows, whether their whole
// chunks are added up from the sums or every row is read, and they stay so
// after every kind of write: new samples, a late one, one from before a
// clock was set back, the sweep folding and deleting, clearing the history.
TEST_F(MeasurementsTest, BucketsAreTheWeightedAveragesOfTheirRows) {
  // Every 17th minute had no reply.
  for (int64_t t = 0; t < 4 * kHour; t += 60'000)
    minute(t, t / 60'000 % 17 == 0 ? 0.0 : 20.0 + t / 60'000 % 9, 2.0, t / 60'000 % 4 * 0.5);
  begin();
  int64_t t = 4 * kHour;
  for (int i = 0;; ++i) {
    // 200 ms apart, 100 ms through every third stretch of 3,000 samples.
    t += i / 3'000 % 3 == 2 ? 100 : 200;
    if (i % 9'000 == 4'000) t += 250'000;  // a pause: empty buckets
    if (t >= 5 * kHour + kHour / 2 && t < 7 * kHour)
      t = 7 * kHour + 123;  // an hour and a half without samples
    if (t >= 8 * kHour + 1'700'000) break;
    raw(t, (i * 7 % 50) + 0.25, i % 11 * 0.5, i % 97 == 0 ? 50.0 : 0.0);
    // Runs without a reply (latency 0), some a whole chunk long.
    if (i % 2'000 < 120 || i % 89 == 0) raw(t + 1, 0.0, 0.0, 100.0);
  }
  end();
  // At the end buckets hold rows of both tables.
  for (int64_t m = 8 * kHour + 1'020'000; m < 8 * kHour + 1'700'000; m += 120'000)
    minute(m, 40.0, 1.0, 1.0);
  const uint64_t now = static_cast<uint64_t>(t) + 1'000;

  struct Case {
    uint64_t window;
    uint32_t points;
  };
  const Case cases[] = {
      {now, 500},            // 60 s buckets from the sums, edges inside chunks
      {now, 77},             // buckets of many chunks
      {now, 1},              // one bucket of everything
      {3 * kHour + 1, 311},  // an odd width over raw samples only
      {2 * kHour, 500},      // 14 s buckets, every row read
      {8'000, 3},            // a window narrower than a chunk
      {now, 9'000},          // very many points
  };
  auto check = [&](const char* after, uint64_t at) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(after) + ": " + std::to_string(c.window) + " ms, " + std::to_string(c.points) +
                   " points");
      const auto got = recent(c.window, c.points, at);
      EXPECT_LE(got.size(), c.points);
      expect_same_points(got, reference(c.window, c.points, at));
    }
  };
  check("first request", now);

  for (int i = 0; i < 20; ++i)
    raw(t - 20 * 97 + i * 97, 99.5, 3.0, 25.0);  // beside the last samples
  raw(4 * kHour + 77, 0.75);                     // late, in an old hour
  raw(7 * kHour + 40, 5.0);                      // the sample before a pause
  check("new samples", now);

  // Written before the clock was set back: ahead of the answers' now.
  begin();
  for (int64_t f = 0; f < 50; ++f)
    raw(static_cast<int64_t>(now) + kHour + f * 200, 300.0, 30.0, 10.0);
  end();
  check("rows ahead of now", now);

  // A day later the first raw hours roll up into minute averages and the
  // first minute rows go.
  const uint64_t later = 30 * kHour + 30'000;
  ASSERT_TRUE(sweep_retention(*store_, later - 26 * kHour, 26 * kHour).ok());
  check("a sweep", now);

  ASSERT_TRUE(clear_history(*store_).ok());
  EXPECT_TRUE(recent(now, 500, now).empty());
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

// Every echo took 25 ms and the line was cut once: no averaged latency may
// read below 25 ms; a bucket or chunk without any reply has none (0).
TEST_F(MeasurementsTest, ACutDoesNotPullLatencyAveragesDown) {
  // Six hours of 1 s samples; a 10 min cut in the fifth hour: its window
  // still held replies for the first 20 s, then none.
  const int64_t cut = 4 * kHour + 600'000;
  std::vector<WeightedSample> all;
  begin();
  for (int64_t t = 0; t < 6 * kHour; t += 1'000) {
    const bool in_cut = t >= cut && t < cut + 600'000;
    const bool window_empty = in_cut && t >= cut + 20'000;
    const model::Measurement m{static_cast<uint64_t>(t), window_empty ? 0.0f : 25.0f, window_empty ? 0.0f : 1.0f,
                               in_cut ? 100.0f : 0.0f};
    raw(t, m.latency_ms, m.jitter_ms, m.loss_pct);
    all.push_back({m, 1'000});
  }
  end();
  const uint64_t now = 6 * kHour;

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
        EXPECT_FLOAT_EQ(p.jitter_ms, 1.0f) << p.ts;  // lost samples hold no jitter
      }
    }
    EXPECT_GT(none, 0u);  // the cut has buckets without a reply
  };
  only_25_or_none(recent(now, 500, now), "buckets over the sums");
  only_25_or_none(recent(2 * kHour + 1, 1'000, now - kHour), "buckets read one by one");
  only_25_or_none(downsample_measurements(all, 120), "thinned for a chart");

  // Rolled up into minutes: a minute without a reply keeps 0, one with a few
  // replies their mean; the loss averages every sample.
  ASSERT_TRUE(
      sweep_retention(*store_, now + 86'400'000 - 30 * 86'400'000ull, 30 * 86'400'000ull).ok());
  EXPECT_EQ(testing::query_int(store_->db(), "SELECT COUNT(*) FROM measurements"), 0);
  auto minutes = store_->db().prepare(
      "SELECT ts, latency_ms, jitter_ms, loss_pct FROM measurements_1m WHERE ts >= ?1 AND "
      "ts < ?2 ORDER BY ts");
  ASSERT_TRUE(minutes.ok());
  minutes->bind_int(1, cut).bind_int(2, cut + 120'000);
  ASSERT_TRUE(*minutes->step());
  EXPECT_DOUBLE_EQ(*minutes->get_f64(1), 25.0);  // 20 of 60 samples with a reply
  EXPECT_DOUBLE_EQ(*minutes->get_f64(2), 1.0);
  EXPECT_DOUBLE_EQ(*minutes->get_f64(3), 100.0);
  ASSERT_TRUE(*minutes->step());
  EXPECT_DOUBLE_EQ(*minutes->get_f64(1), 0.0);
  only_25_or_none(recent(now, 500, now), "minute rows");
}

TEST(Downsample, ChunksMiddleTimeWeightedMeansAndPeakLoss) {
  std::vector<WeightedSample> in = {
      {{1, 10.0f, 1.0f, 0.0f}, 100},
      {{2, 20.0f, 3.0f, 0.0f}, 300},
      {{3, 0.0f, 0.0f, 100.0f}, 100},
      {{4, 3.0f, 1.0f, 2.0f}, 100},
      {{5, 7.0f, 2.0f, std::numeric_limits<float>::quiet_NaN()}, 100},
  };
  auto out = downsample_measurements(in, 2);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].ts, 2u);
  EXPECT_FLOAT_EQ(out[0].latency_ms, 17.5f);  // 20 stood three times as long as 10
  EXPECT_FLOAT_EQ(out[0].jitter_ms, 2.5f);
  EXPECT_FLOAT_EQ(out[0].loss_pct, 0.0f);
  EXPECT_EQ(out[1].ts, 4u);
  EXPECT_FLOAT_EQ(out[1].latency_ms, 3.0f);  // the lost sample holds no figure
  EXPECT_FLOAT_EQ(out[1].jitter_ms, 1.0f);
  EXPECT_FLOAT_EQ(out[1].loss_pct, 100.0f);
  EXPECT_EQ(out[2].ts, 5u);
  EXPECT_FLOAT_EQ(out[2].loss_pct, 0.0f);  // NaN passed over, never below 0
  EXPECT_TRUE(downsample_measurements({}, 3).empty());
}

}  // namespace
}  // namespace zr::store
