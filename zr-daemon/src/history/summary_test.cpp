#include "history/summary.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "history/answers.h"
#include "history/kept_figures.h"
#include "history/testing/test_support.h"
#include "store/measurements.h"
#include "store/retention.h"
#include "store/store.h"
#include "store/writer.h"

namespace zr::history {
namespace {

using namespace store;
namespace pb = korvanelle::v1;
using namespace history::testing;

// Samples one second apart, each standing for a second.
std::vector<WeightedSample> samples_with_latencies(const std::vector<float>& lat) {
  std::vector<WeightedSample> out;
  for (size_t i = 0; i < lat.size(); ++i) out.push_back({{i * 1000, lat[i], 0, 0}, 1'000});
  return out;
}

// With equal weights the place of a percentile is the room of the value at
// index round((n - 1) x p), halves away from zero, whatever the weight.
TEST(PercentilePlace, EqualWeightsGiveTheIndexRoundedHalfAwayFromZero) {
  struct Case {
    size_t n;
    size_t median, p95;
  };
  const Case cases[] = {{1, 0, 0},    {2, 1, 1},    {11, 5, 10},  {25, 12, 23},
                        {26, 13, 24}, {30, 15, 28}, {31, 15, 29}, {41, 20, 38}};
  for (const auto& c : cases) {
    for (uint64_t weight : {1, 100, 200, 1'000}) {
      const uint64_t total = c.n * weight;
      EXPECT_EQ(
          static_cast<size_t>(percentile_place(total, c.n, 0.5) / static_cast<double>(weight)),
          c.median)
          << c.n << " x " << weight;
      EXPECT_EQ(
          static_cast<size_t>(percentile_place(total, c.n, 0.95) / static_cast<double>(weight)),
          c.p95)
          << c.n << " x " << weight;
    }
  }
}

// A latency that held for most of the session is its median, however few
// samples it took: 90 ms over 1.8 s against 10 and 20 ms over 0.1 s each.
TEST(SampleFigures, PercentilesWeighTheTimeEachSampleStoodFor) {
  const std::vector<WeightedSample> s = {{{0, 10.0f, 1.0f, 0.0f}, 100},
                                         {{100, 20.0f, 1.0f, 0.0f}, 100},
                                         {{1'900, 90.0f, 1.0f, 0.0f}, 1'800}};
  const auto f = sample_figures(s);
  EXPECT_FLOAT_EQ(f.median_latency, 90.0f);
  EXPECT_FLOAT_EQ(f.p95_latency, 90.0f);
  EXPECT_FLOAT_EQ(f.peak_latency, 90.0f);
}

TEST(SampleFigures, LatencyLimitAndStableShare) {
  // Median 50 gives the floor of 120 ms; median 100 gives 180 ms.
  EXPECT_FLOAT_EQ(sample_figures(samples_with_latencies({50, 50, 50})).latency_limit, 120.0f);
  EXPECT_FLOAT_EQ(sample_figures(samples_with_latencies({100, 100, 100})).latency_limit, 180.0f);

  // Strict loss and jitter bounds, inclusive latency bound.
  std::vector<WeightedSample> s;
  for (const model::Measurement& m : std::vector<model::Measurement>{{0, 100, 0, 0},
                                                                     {1, 180, 0, 0},
                                                                     {2, 180.1f, 0, 0},
                                                                     {3, 100, 30, 0},
                                                                     {4, 100, 29.9f, 1.99f},
                                                                     {5, 100, 0, 2},
                                                                     {6, 100, 0, 0},
                                                                     {7, 100, 0, 0}})
    s.push_back({m, 200});
  auto f = sample_figures(s);
  EXPECT_FLOAT_EQ(f.latency_limit, 180.0f);
  EXPECT_FLOAT_EQ(f.stable_pct, 100.0f * 5 / 8);
  // The share of the time: the unstable samples stood for three times as long.
  for (size_t i : {2, 3, 5}) s[i].weight_ms = 600;
  f = sample_figures(s);
  EXPECT_FLOAT_EQ(f.stable_pct, 100.0f * 1'000 / 2'800);

  const auto empty = sample_figures({});
  EXPECT_EQ(empty.stable_pct, 0.0f);
  EXPECT_EQ(empty.median_latency, 0.0f);
  EXPECT_EQ(empty.latency_limit, 120.0f);
}

// A NaN latency is no reply and stays out of the order statistics. (A plain
// `<` sort is undefined behaviour with NaN; in practice it leaves the
// numbers around a NaN unsorted, so {30, NaN, 10, 20} came out as 10, 30,
// NaN, 20: peak 20.)
TEST(SampleFigures, NotANumberLatencyIsSortedSafely) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const auto small = sample_figures(samples_with_latencies({30, nan, 10, 20}));
  EXPECT_FLOAT_EQ(small.median_latency, 20.0f);  // index 1 of 10, 20, 30
  EXPECT_FLOAT_EQ(small.p95_latency, 30.0f);
  EXPECT_FLOAT_EQ(small.peak_latency, 30.0f);

  std::vector<float> lat;
  for (int i = 0; i < 40; ++i) lat.push_back(i % 3 == 0 ? nan : static_cast<float>(i));
  const auto f = sample_figures(samples_with_latencies(lat));
  EXPECT_FLOAT_EQ(f.peak_latency, 38.0f);
  EXPECT_FALSE(std::isnan(f.p95_latency));
}

// Samples without a reply (latency 0) count in loss and jitter, never in
// the latency figures: a cut in a session of 25 ms echoes leaves them at 25.
TEST(SampleFigures, LatencyFiguresTakeOnlySamplesWithAReply) {
  struct Case {
    const char* name;
    std::vector<float> latencies;
    float median, p95, peak;
  };
  std::vector<float> cut(100, 25.0f);
  std::fill(cut.begin() + 40, cut.begin() + 90, 0.0f);  // half the session without a reply
  const Case cases[] = {
      {"one cut", cut, 25, 25, 25},
      {"replies around a cut", {0, 0, 0, 10, 20, 30, 0}, 20, 30, 30},
      {"no reply at all", {0, 0, 0}, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto samples = samples_with_latencies(c.latencies);
    for (auto& s : samples) s.m.loss_pct = s.m.latency_ms > 0 ? 0.0f : 100.0f;
    const auto f = sample_figures(samples);
    EXPECT_FLOAT_EQ(f.median_latency, c.median);
    EXPECT_FLOAT_EQ(f.p95_latency, c.p95);
    EXPECT_FLOAT_EQ(f.peak_latency, c.peak);
  }
  const auto f = sample_figures([&] {
    auto samples = samples_with_latencies(cut);
    for (auto& s : samples) s.m.loss_pct = s.m.latency_ms > 0 ? 0.0f : 100.0f;
    return samples;
  }());
  EXPECT_FLOAT_EQ(f.avg_loss, 50.0f);  // loss still over every sample
  EXPECT_FLOAT_EQ(f.stable_pct, 50.0f);
}

TEST(SessionScore, WorkedExampleAndCaps) {
  SampleFigures f;
  f.avg_loss = 1;
  f.peak_loss = 10;
  f.median_latency = 100;
  f.latency_limit = 180;
  f.p95_latency = 200;
  f.avg_jitter = 20;
  EXPECT_EQ(session_score(f, 1), 76u);  // penalties 7, 5, 5, 7

  SampleFigures worst;
  worst.avg_loss = 50;
  worst.peak_loss = 100;
  worst.latency_limit = 120;
  worst.p95_latency = 2000;
  worst.avg_jitter = 500;
  EXPECT_EQ(session_score(worst, 9), 0u);  // 100 - 45 - 22 - 15 - 20 = -2, kept at 0

  SampleFigures clean;
  EXPECT_EQ(session_score(clean, 0), 100u);
  clean.avg_jitter = 10.9f;  // 0.45 penalty: rounds to 100
  EXPECT_EQ(session_score(clean, 0), 100u);
  clean.avg_jitter = 11.0f;  // 0.5 penalty: 99.5 rounds half away from zero to 100
  EXPECT_EQ(session_score(clean, 0), 100u);
  clean.avg_jitter = 12.0f;
  EXPECT_EQ(session_score(clean, 0), 99u);
}

TEST(DominantCulprit, MostFrequentLowestOnTies) {
  auto rows = [](std::vector<int32_t> culprits) {
    std::vector<IncidentRow> out;
    for (int32_t c : culprits) {
      IncidentRow r;
      r.verdict_culprit = c;
      out.push_back(r);
    }
    return out;
  };
  EXPECT_EQ(dominant_culprit(rows({})), 6);
  EXPECT_EQ(dominant_culprit(rows({3, 3, 1})), 3);
  EXPECT_EQ(dominant_culprit(rows({2})), 2);
  EXPECT_EQ(dominant_culprit(rows({3, 1})), 1);
  EXPECT_EQ(dominant_culprit(rows({4, 2, 4, 2, 9})), 2);
}

TEST(RecapText, RowsInOrder) {
  struct Case {
    bool enough;
    uint32_t incidents, score, markers;
    int32_t culprit;
    const char* headline;
    const char* recommendation;
  };
  const char* kSlowApp = "If the app still felt slow, check frame rate, CPU/GPU load, or the remote service.";
  const char* kOther = "Open the timeline to compare your lag markers with the recorded incidents.";
  const Case cases[] = {
      {false, 0, 100, 0, 6, "Not enough data to grade this session",
       "Keep Korvanelle running for at least 30 seconds during the next session."},
      {true, 0, 90, 0, 6, "Your connection stayed stable throughout this session", kSlowApp},
      {true, 0, 90, 2, 6, "The network stayed healthy when you marked lag", kSlowApp},
      {true, 0, 89, 2, 6, "Network instability was detected during this session", kOther},
      {true, 3, 95, 0, 1, "Local network instability affected this session",
       "Try Ethernet or move closer to the router, then compare the next recap."},
      {true, 3, 50, 0, 3, "Your ISP or upstream path interrupted this session",
       "Save this recap as evidence and compare another session before contacting your ISP."},
      {true, 1, 50, 0, 2, "The app or remote service path was the weak point",
       "Your local controls stayed healthy; try another region or check the service status."},
      {true, 1, 50, 0, 4, "The app or remote service path was the weak point",
       "Your local controls stayed healthy; try another region or check the service status."},
      {true, 1, 50, 0, 5, "DNS resolution disrupted this session",
       "Try a reliable DNS resolver and compare the next session."},
      {true, 1, 50, 0, 0, "Network instability was detected during this session", kOther},
      {true, 1, 50, 0, 9, "Network instability was detected during this session", kOther},
  };
  for (const auto& c : cases) {
    const auto t = recap_text(c.enough, c.incidents, c.score, c.markers, c.culprit);
    EXPECT_STREQ(t.headline, c.headline) << c.score << " " << c.culprit;
    EXPECT_STREQ(t.recommendation, c.recommendation) << c.score << " " << c.culprit;
  }
}

// Fills [start, start + span] with `n` evenly spaced samples; `latency(i)`
// gives the i-th latency.
void fill(Store& s, int64_t start, int64_t span, int n, std::function<double(int)> latency, double jitter,
          double loss = 0) {
  for (int i = 0; i < n; ++i) add_sample(s, start + (n > 1 ? span * i / (n - 1) : 0), latency(i), jitter, loss);
}

SessionRecord record(Store& s, const std::string& id) {
  auto stmt = s.db().prepare(std::string(kSessionSelect) + "FROM sessions WHERE id = ?1");
  stmt->bind_text(1, id);
  EXPECT_TRUE(*stmt->step());
  auto r = row_to_session(*stmt);
  EXPECT_TRUE(r.ok());
  return *r;
}

TEST(SummarizeSession, EnoughDataNeedsThirtySecondsAndTwentyFiveSamples) {
  struct Case {
    int64_t length;
    int samples;
    bool enough;
  };
  const Case cases[] = {{60'000, 24, false}, {60'000, 25, true}, {29'999, 40, false}, {30'000, 25, true}};
  for (const auto& c : cases) {
    Store s = memory_store();
    add_session(s, "x", "a", 100'000, std::to_string(100'000 + c.length));
    fill(s, 100'000, c.length, c.samples, [](int) { return 20.0; }, 1);
    auto sum = summarize_session(s, record(s, "x"), true, 10'000'000);
    ASSERT_TRUE(sum.ok());
    EXPECT_EQ(sum->enough_data(), c.enough) << c.length << " " << c.samples;
    if (!c.enough) {
      EXPECT_EQ(sum->score(), 0u);
      EXPECT_EQ(sum->headline(), "Not enough data to grade this session");
      EXPECT_FALSE(sum->has_score_delta());
    } else {
      EXPECT_EQ(sum->score(), 100u);
    }
  }
}

TEST(SummarizeSession, ScoreDeltaAgainstTheNewestLongEnoughEndedSession) {
  // Scores: jitter 50 costs 15; p95 180 over the 120 limit costs 15; loss 1
  // everywhere costs 5.2.
  auto clean = [](int) { return 50.0; };
  auto slow_tail = [](int i) { return i >= 23 ? 180.0 : 50.0; };  // 25 samples: p95 index 23
  struct Prev {
    int64_t start, length;
    int samples;
    double loss;
  };
  struct Case {
    const char* what;
    std::vector<Prev> previous;  // same bundle, oldest first
    std::optional<int32_t> delta;
  };
  const Case cases[] = {
      {"80 then 70", {{0, 40'000, 25, 1}}, -10},
      {"29 s previous skipped, 40 s used", {{0, 40'000, 25, 1}, {100'000, 29'000, 25, 0}}, -10},
      {"newest lacks data: no fall-back", {{0, 40'000, 25, 1}, {100'000, 40'000, 10, 0}}, std::nullopt},
      {"no previous", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Store s = memory_store();
    int k = 0;
    for (const auto& p : c.previous) {
      const std::string id = "prev-" + std::to_string(k++);
      add_session(s, id, "game", p.start, std::to_string(p.start + p.length));
      fill(s, p.start, p.length - 1000, p.samples, clean, 50, p.loss);  // 100 - 15 - 5.2 = 80
    }
    add_session(s, "open-other", "other", 150'000, "NULL");
    add_session(s, "this", "game", 200'000, "240000");
    fill(s, 200'000, 39'000, 25, slow_tail, 50);  // 100 - 15 - 15 = 70
    auto sum = summarize_session(s, record(s, "this"), true, 1'000'000);
    ASSERT_TRUE(sum.ok());
    EXPECT_EQ(sum->score(), 70u);
    ASSERT_EQ(sum->has_score_delta(), c.delta.has_value());
    if (c.delta) {
      EXPECT_EQ(sum->score_delta(), *c.delta);
    }
  }
}

TEST(Sessions, ListsOpenSessionsAndEndedOnesOfThirtySeconds) {
  Store s = memory_store();
  const int64_t now = 10'000'000;
  add_session(s, "open-10s", "a", now - 10'000, "NULL");
  add_session(s, "ended-29999", "b", now - 100'000, std::to_string(now - 100'000 + 29'999));
  add_session(s, "ended-30000", "b", now - 200'000, std::to_string(now - 200'000 + 30'000));
  add_session(s, "outside", "b", now - 2'000'000, std::to_string(now - 1'000'000));
  auto list = sessions(s, 1'000'000, now);
  ASSERT_TRUE(list.ok());
  std::vector<std::string> ids;
  for (const auto& x : *list) ids.push_back(x.id());
  EXPECT_EQ(ids, (std::vector<std::string>{"open-10s", "ended-30000"}));
  EXPECT_FALSE((*list)[0].has_end_ts());

  for (int i = 0; i < 60; ++i) add_session(s, "many-" + std::to_string(i), "c", now - 500'000 + i, "NULL");
  list = sessions(s, 1'000'000, now);
  ASSERT_TRUE(list.ok());
  EXPECT_EQ(list->size(), 50u);
  EXPECT_EQ((*list)[0].id(), "open-10s");
}

TEST(Sessions, OneFailingSummaryFailsTheList) {
  Store s = memory_store();
  add_session(s, "a", "a", 1000, "NULL");
  exec(s, "DROP TABLE lag_markers");
  auto list = sessions(s, 1'000'000, 5000);
  EXPECT_FALSE(list.ok());
}

// Statements a store's connection runs and the sample rows they return,
// while it is watched.
class SqlWatch {
 public:
  explicit SqlWatch(Store& s) : db_(s.db().raw()) {
    sqlite3_trace_v2(db_, SQLITE_TRACE_STMT | SQLITE_TRACE_ROW, &SqlWatch::seen, this);
  }
  ~SqlWatch() { sqlite3_trace_v2(db_, 0, nullptr, nullptr); }
  // Statements that read a table (the store's own checks and the
  // transaction's ends left out).
  int statements = 0;
  int sample_rows = 0;

 private:
  static int seen(unsigned type, void* self, void* p, void*) {
    auto& w = *static_cast<SqlWatch*>(self);
    const std::string sql = sqlite3_sql(static_cast<sqlite3_stmt*>(p));
    if (type == SQLITE_TRACE_STMT && sql.find("FROM") != std::string::npos) ++w.statements;
    if (type == SQLITE_TRACE_ROW && sql.find("measurements") != std::string::npos) ++w.sample_rows;
    return 0;
  }
  sqlite3* db_;
};

// A week of one game: `n` sessions of a minute, ten minutes apart, the
// newest ended a minute before `now`, each with an incident and a lag
// marker; samples every two seconds, and the live samples the service goes
// on writing from the newest session's end on.
constexpr int64_t kWeekNow = 200 * 3'600'000 + 30 * 60'000;
void add_games(Store& s, int n) {
  for (int k = 0; k < n; ++k) {
    const int64_t start = kWeekNow - 120'000 - k * 600'000;
    const std::string id = "g" + std::to_string(k);
    add_session(s, id, "game", start, std::to_string(start + 60'000));
    fill(s, start, 60'000, 31, [k](int i) { return 20 + (i + k) % 9; }, 2);
    add_incident(s, "i" + std::to_string(k), start + 10'000, std::to_string(start + 20'000), 1 + k % 3);
    exec(s, "INSERT INTO lag_markers (id, session_id, ts, note) VALUES ('m" + std::to_string(k) + "', '" + id +
                "', " + std::to_string(start + 15'000) + ", '')");
  }
  for (int64_t t = kWeekNow - 59'800; t < kWeekNow; t += 200) add_sample(s, t, 30, 1, 0);
}

// Once a list was answered with what it keeps, the next one reads no
// sample of a session that ended, though the service went on writing
// samples, and of the open session only those written since; it asks the
// sums of each kept span instead.
TEST(Sessions, AnsweredAgainReadingOnlyTheSamplesWrittenSince) {
  Store s = memory_store();
  KeptFigures kept;
  add_games(s, 40);
  add_session(s, "live", "other", kWeekNow - 59'800, "NULL");
  auto first = sessions(s, 168 * 3'600'000, kWeekNow, &kept);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(kept.ended_sessions(), 40u);
  EXPECT_GT(kept.open_samples(), 0u);
  for (int64_t t = kWeekNow; t < kWeekNow + 30'000; t += 200) add_sample(s, t, 30, 1, 0);
  SqlWatch watch(s);
  auto list = sessions(s, 168 * 3'600'000, kWeekNow + 30'000, &kept);
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), 41u);
  EXPECT_EQ((*list)[1].incident_count(), 1u);
  EXPECT_EQ((*list)[1].marker_count(), 1u);
  // The 150 written since and the few of the chunk that was not whole yet.
  EXPECT_GE(watch.sample_rows, 150);
  EXPECT_LE(watch.sample_rows, 150 + 50);
  for (size_t i = 1; i < list->size(); ++i) {
    EXPECT_EQ((*list)[i].SerializeAsString(), (*first)[i].SerializeAsString());
  }
  auto afresh = sessions(s, 168 * 3'600'000, kWeekNow + 30'000);
  ASSERT_TRUE(afresh.ok());
  EXPECT_EQ((*list)[0].SerializeAsString(), (*afresh)[0].SerializeAsString());
}

// Each entry of a list is what the session's own summary says, score delta
// included: previous sessions inside and outside the list, other bundles
// between, sessions too short to count, open ones, and incidents that span
// several sessions or are still open.
TEST(Sessions, EachEntryIsTheSessionsOwnSummary) {
  Store s = memory_store();
  const int64_t now = 400 * 3'600'000;
  for (int k = 0; k < 70; ++k) {
    const int64_t start = now - 3'000'000 - k * 900'000;
    const int64_t length = k % 11 == 5 ? 29'000 : 60'000 + k % 4 * 30'000;
    const std::string bundle = k % 3 == 0 ? "a" : k % 3 == 1 ? "b" : "c";
    add_session(s, "s" + std::to_string(k), bundle, start, std::to_string(start + length));
    fill(s, start, length - 1'000, k % 7 == 3 ? 10 : 30, [k](int i) { return 20 + (i * k) % 150; }, 1 + k % 40,
         k % 5 == 0 ? 2 : 0);
    if (k % 2 == 0)
      add_incident(s, "i" + std::to_string(k), start - 20'000, std::to_string(start + (k % 8 == 0 ? 2'000'000 : 5'000)),
                   k % 5);
    if (k % 4 == 1)
      exec(s, "INSERT INTO lag_markers (id, session_id, ts, note) VALUES ('m" + std::to_string(k) + "', 's" +
                  std::to_string(k) + "', " + std::to_string(start + 1'000) + ", '')");
  }
  add_session(s, "open", "a", now - 600'000, "NULL");
  fill(s, now - 600'000, 590'000, 60, [](int i) { return 30 + i % 5; }, 3);
  add_incident(s, "open-incident", now - 100'000, "NULL", 2);

  auto list = sessions(s, 20 * 3'600'000, now);
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), kMaxListedSessions);
  int deltas = 0;
  for (const auto& entry : *list) {
    SCOPED_TRACE(entry.id());
    auto own = summarize_session(s, record(s, entry.id()), true, now);
    ASSERT_TRUE(own.ok());
    EXPECT_EQ(entry.SerializeAsString(), own->SerializeAsString());
    deltas += entry.has_score_delta();
  }
  EXPECT_GT(deltas, 20);
}

TEST(SessionDetail, TimelineIsThinnedToAtMost180Points) {
  struct Case {
    int samples;
    size_t points;
  };
  const Case cases[] = {{180, 180}, {181, 91}, {360, 180}, {361, 121}};
  for (const auto& c : cases) {
    Store s = memory_store();
    add_session(s, "x", "a", 0, std::to_string(c.samples * 100));
    fill(s, 0, (c.samples - 1) * 100, c.samples, [](int i) { return i; }, 1);
    auto d = session_detail(s, "x", 10'000'000);
    ASSERT_TRUE(d.ok() && *d);
    EXPECT_EQ((*d)->timeline.size(), c.points) << c.samples;
  }
  Store s = memory_store();
  auto missing = session_detail(s, "nope", 1000);
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(*missing);
}

// What is kept of ended sessions and of the open one gives, after every
// kind of write, what a store keeping nothing answers, byte for byte: new
// samples, late ones in a kept span, a sweep folding samples into minutes,
// deleted rows, clearing the history.
TEST(SessionDetail, KeptDigestsGiveTheAnswersReadAfresh) {
  constexpr int64_t kHour = 3'600'000;
  SharedStore shared{memory_store()};
  KeptFigures kept;
  const int64_t start = 10 * kHour + 1'234'567;
  shared.with([&](Store& s) {
    add_session(s, "ended", "game", 8 * kHour, std::to_string(9 * kHour + 1'234'000));
    add_session(s, "ended-later", "game", 9 * kHour + 2'000'000,
                std::to_string(10 * kHour + 600'000));
    add_session(s, "open", "game", start, "NULL");
    add_incident(s, "i1", start + kHour, std::to_string(start + kHour + 60'000), 2);
    exec(s, "INSERT INTO lag_markers (id, session_id, ts, note) VALUES ('m1', 'open', " +
                std::to_string(start + 2 * kHour) + ", 'lag')");
    std::vector<model::Measurement> all;
    int64_t t = 8 * kHour;
    for (int i = 0; t < start + 3 * kHour; ++i) {
      t += i % 3 == 0 ? 650 : 710;
      // Sums that depend on their order: every value has its own low bits.
      all.push_back({static_cast<uint64_t>(t),
                     static_cast<float>(20 + i % 97 * 1.37 + (i % 13 == 0 ? 300 : 0)),
                     static_cast<float>(i % 31 * 0.71), i % 57 == 0 ? 12.5f : 0.0f});
    }
    ASSERT_TRUE(store::testing::store_samples(s, all));
  });
  uint64_t now = static_cast<uint64_t>(start + 3 * kHour);

  auto answers = [&](KeptFigures* k) {
    const Clock clock = [&] { return now; };
    std::string out;
    for (const char* id : {"open", "ended", "ended-later"}) {
      auto detail = session(shared, id, clock, k);
      EXPECT_TRUE(detail.ok() && *detail) << id;
      if (detail.ok() && *detail) out += (*detail)->SerializeAsString() + "|";
    }
    auto list = sessions(shared, 24 * kHour, clock, k);
    EXPECT_TRUE(list.ok());
    return list.ok() ? out + list->SerializeAsString() : out;
  };
  auto check = [&](const char* after) {
    SCOPED_TRACE(after);
    const std::string with_kept = answers(&kept);
    const std::string again = answers(&kept);
    EXPECT_EQ(with_kept, answers(nullptr));
    EXPECT_EQ(again, with_kept);
  };
  check("first request");
  EXPECT_EQ(kept.ended_sessions(), 2u);
  EXPECT_GT(kept.open_samples(), 10'000u);  // the open session's, up to its last whole chunk

  now += 600'000;
  shared.with([&](Store& s) {
    for (int i = 0; i < 300; ++i)
      add_sample(s, static_cast<int64_t>(now) - 300'000 + i * 997, 45.5 + i % 7, 2.5, 0);
    add_sample(s, 9 * kHour + 1'000'000, 250.5, 20.25, 0);  // late, before the ended session's end
    add_sample(s, start + kHour / 2, 500.25, 40.5,
               50);  // late, among the open session's kept samples
    add_sample(s, 9 * kHour + 2'000'000 - 300, 99.5, 5.0,
               0);  // beside the later one's first sample
  });
  check("new samples");

  // Both ended sessions and the open one's first hour and a half roll up
  // into minute rows.
  shared.with([&](Store& s) {
    const int64_t at = start + 25 * kHour + kHour / 2;
    ASSERT_TRUE(
        sweep_retention(s, window_start(static_cast<uint64_t>(at), 36 * kHour), 36 * kHour).ok());
  });
  check("a sweep");

  shared.with([&](Store& s) {
    exec(s, "DELETE FROM measurements WHERE ts >= " + std::to_string(start + kHour + 100'000) + " AND ts < " +
                std::to_string(start + kHour + 900'000));
  });
  check("deleted rows");

  shared.with([&](Store& s) { ASSERT_TRUE(clear_history(s).ok()); });
  const Clock clock = [&] { return now; };
  auto gone = session(shared, "ended", clock, &kept);
  ASSERT_TRUE(gone.ok());
  EXPECT_FALSE(*gone);
}

// An open session too long to keep its samples is answered whole all the
// same, read afresh each time.
TEST(SessionDetail, AnOpenSessionTooLongToKeepIsReadWhole) {
  Store s = memory_store();
  KeptFigures kept;
  const int64_t start = 100 * 3'600'000;
  const size_t n = KeptFigures::kMaxOpenSamples + 1'000;
  std::vector<model::Measurement> all;
  for (size_t i = 0; i < n; ++i)
    all.push_back({static_cast<uint64_t>(start) + i * 100, 20.0f + i % 7, 1.0f, 0.0f});
  ASSERT_TRUE(store::testing::store_samples(s, all));
  add_session(s, "long", "game", start, "NULL");
  const uint64_t now = static_cast<uint64_t>(start) + n * 100 + 20'000;
  for (int round = 0; round < 2; ++round) {
    auto with_kept = session_detail(s, "long", now, &kept);
    auto afresh = session_detail(s, "long", now);
    ASSERT_TRUE(with_kept.ok() && *with_kept && afresh.ok() && *afresh);
    EXPECT_EQ((*with_kept)->summary.SerializeAsString(), (*afresh)->summary.SerializeAsString())
        << round;
    EXPECT_EQ((*with_kept)->timeline.size(), kTimelinePoints);
    EXPECT_EQ(kept.open_samples(), 0u);
  }
}

}  // namespace
}  // namespace zr::history
