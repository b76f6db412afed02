#include "history/answers.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "history/testing/test_support.h"
#include "store/measurements.h"
#include "store/retention.h"
#include "store/store.h"

namespace zr::history {
namespace {

using namespace store;
using namespace history::testing;
namespace pb = korvanelle::v1;

constexpr int64_t kMinute = 60'000;
constexpr int64_t kHour = 3'600'000;
constexpr int64_t kT0 = 1'765'000'000'000;

// Samples every `step` ms over [from, to): `lost` ones without a reply
// (latency and jitter 0, loss 100), the others 20 ms, jitter 10, no loss.
std::vector<model::Measurement> samples(
    int64_t from, int64_t to, int64_t step,
    const std::function<bool(int64_t)>& lost = [](int64_t) { return false; }) {
  std::vector<model::Measurement> out;
  for (int64_t t = from; t < to; t += step) {
    const bool l = lost(t);
    out.push_back(
        {static_cast<uint64_t>(t), l ? 0.0f : 20.0f, l ? 0.0f : 10.0f, l ? 100.0f : 0.0f});
  }
  return out;
}

// The network report, a session's summary and a one-point chart over the
// same stretch all weigh each row by the time it stands for: a stretch
// sampled faster (the service samples at least twice as often while the
// network is not healthy) counts for its time, not its rows; a minute row
// for its minute; a lost sample holds no jitter.
TEST(TimeWeighting, ReportSessionAndChartGiveEachStretchItsTime) {
  struct Case {
    std::string what;
    std::function<void(Store&)> fill;
    int64_t from, to;  // the stretch: session, report window, chart window
    float loss, latency, jitter;
  };
  // A 40 s outage among 20 minutes of healthy samples 200 ms apart, sampled
  // at `step` ms while it lasts: 40 / 1240.2 of the time, whatever the step.
  auto outage = [](int64_t step) {
    return [step](Store& s) {
      std::vector<model::Measurement> all = samples(kT0, kT0 + 10 * kMinute + 1, 200);
      for (const auto& m : samples(kT0 + 10 * kMinute + step, kT0 + 10 * kMinute + 40'001, step,
                                   [](int64_t) { return true; }))
        all.push_back(m);
      for (const auto& m : samples(kT0 + 10 * kMinute + 40'200, kT0 + 20 * kMinute + 40'001, 200))
        all.push_back(m);
      ASSERT_TRUE(store::testing::store_samples(s, all));
    };
  };
  const float outage_loss = 100.0f * 40'000 / 1'240'200;
  const Case cases[] = {
      {"an outage sampled as fast as the rest", outage(200), kT0, kT0 + 20 * kMinute + 40'000,
       outage_loss, 20, 10},
      {"an outage sampled twice as fast", outage(100), kT0, kT0 + 20 * kMinute + 40'000,
       outage_loss, 20, 10},
      {"an outage sampled four times as fast", outage(50), kT0, kT0 + 20 * kMinute + 40'000,
       outage_loss, 20, 10},
      {"an hour of minute rows at 1 % loss before an hour of raw samples at 3 %",
       [](Store& s) {
         for (int64_t m = kT0 - kHour; m < kT0; m += kMinute) {
           exec(s, "INSERT INTO measurements_1m (ts, latency_ms, jitter_ms, loss_pct) VALUES (" +
                       std::to_string(m) + ", 30, 4, 1)");
         }
         std::vector<model::Measurement> raw = samples(kT0, kT0 + kHour, 200);
         for (auto& m : raw) m.loss_pct = 3.0f;
         ASSERT_TRUE(store::testing::store_samples(s, raw));
       },
       kT0 - kHour, kT0 + kHour, 2.0f, 25.0f, 7.0f},
      {"23 % of the samples lost",
       [](Store& s) {
         ASSERT_TRUE(store::testing::store_samples(
             s, samples(kT0, kT0 + 200'000, 200,
                        [](int64_t t) { return (t - kT0) / 200 % 100 < 23; })));
       },
       kT0, kT0 + 200'000, 23.0f, 20.0f, 10.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SharedStore shared{memory_store()};
    shared.with([&](Store& s) {
      c.fill(s);
      add_session(s, "session", "game", c.from, std::to_string(c.to));
    });
    const uint64_t now = static_cast<uint64_t>(c.to);
    const Clock clock = [now] { return now; };
    const uint64_t window = static_cast<uint64_t>(c.to - c.from);

    auto report = history::report(shared, window, clock);
    ASSERT_TRUE(report.ok()) << report.error().text();
    EXPECT_NEAR(report->avg_loss_pct(), c.loss, 0.01);
    EXPECT_NEAR(report->avg_latency_ms(), c.latency, 0.01);

    auto list = history::sessions(shared, window, clock);
    ASSERT_TRUE(list.ok()) << list.error().text();
    ASSERT_EQ(list->sessions_size(), 1);
    EXPECT_NEAR(list->sessions(0).avg_loss_pct(), c.loss, 0.01);
    EXPECT_NEAR(list->sessions(0).avg_jitter_ms(), c.jitter, 0.01);

    auto chart = shared.with([&](Store& s) { return recent_measurements(s, window, 1, now); });
    ASSERT_TRUE(chart.ok()) << chart.error().text();
    ASSERT_EQ(chart->size(), 1u);
    EXPECT_NEAR((*chart)[0].loss_pct, c.loss, 0.01);
    EXPECT_NEAR((*chart)[0].latency_ms, c.latency, 0.01);
    EXPECT_NEAR((*chart)[0].jitter_ms, c.jitter, 0.01);
  }
}

// With the wall clock set back, rows written before are stamped ahead of it.
// No answer shows them before they are due: not as the latest samples, not
// in the report, the incident list, the session list or a session's detail.
TEST(BoundedByNow, NothingStampedAfterNowShows) {
  SharedStore shared{memory_store()};
  const int64_t now = kT0;
  shared.with([&](Store& s) {
    ASSERT_TRUE(store::testing::store_samples(s, samples(now - kHour, now + 1, 1'000)));
    // An hour ahead: a spike, an incident, a session, and a marker in the
    // session that runs now.
    std::vector<model::Measurement> ahead = samples(now + kHour, now + kHour + 60'000, 1'000);
    for (auto& m : ahead) m = {m.ts, 900.0f, 90.0f, 50.0f};
    ASSERT_TRUE(store::testing::store_samples(s, ahead));
    exec(s, "INSERT INTO measurements_1m (ts, latency_ms, jitter_ms, loss_pct) VALUES (" +
                std::to_string(now + 2 * kHour) + ", 900, 90, 50)");
    add_incident(s, "incident-now", now - 30 * kMinute, std::to_string(now - 20 * kMinute), 3);
    add_incident(s, "incident-ahead", now + kHour, "NULL", 3);
    add_session(s, "session-now", "game", now - 40 * kMinute, "NULL");
    add_session(s, "session-ahead", "game", now + kHour, std::to_string(now + kHour + 50'000));
    exec(s, "INSERT INTO lag_markers (id, session_id, ts, note) VALUES ('m-now', 'session-now', " +
                std::to_string(now - kMinute) + ", ''), ('m-ahead', 'session-now', " +
                std::to_string(now + kHour) + ", '')");
  });
  const Clock clock = [] { return static_cast<uint64_t>(now); };

  for (uint32_t points : {0u, 500u, 5u}) {
    SCOPED_TRACE(points);
    auto chart =
        shared.with([&](Store& s) { return recent_measurements(s, 2 * kHour, points, now); });
    ASSERT_TRUE(chart.ok());
    ASSERT_FALSE(chart->empty());
    for (const auto& m : *chart) {
      EXPECT_LE(m.ts, static_cast<uint64_t>(now));
      EXPECT_FLOAT_EQ(m.latency_ms, 20.0f);
    }
  }

  auto report = history::report(shared, 24 * kHour, clock);
  ASSERT_TRUE(report.ok());
  EXPECT_EQ(report->to_ts(), static_cast<uint64_t>(now));
  EXPECT_EQ(report->incident_count(), 1u);
  EXPECT_FLOAT_EQ(report->avg_latency_ms(), 20.0f);
  EXPECT_FLOAT_EQ(report->avg_loss_pct(), 0.0f);
  for (const auto& p : report->trend()) EXPECT_LE(p.hour_start_ts(), static_cast<uint64_t>(now));
  ASSERT_EQ(report->networks_size(), 1);
  EXPECT_EQ(report->networks(0).sample_count(), 3'601u);

  auto incidents = history::incidents(shared, 24 * kHour, clock);
  ASSERT_TRUE(incidents.ok());
  ASSERT_EQ(incidents->incidents_size(), 1);
  EXPECT_EQ(incidents->incidents(0).id(), "incident-now");

  auto sessions = history::sessions(shared, 24 * kHour, clock);
  ASSERT_TRUE(sessions.ok());
  ASSERT_EQ(sessions->sessions_size(), 1);
  EXPECT_EQ(sessions->sessions(0).id(), "session-now");
  EXPECT_EQ(sessions->sessions(0).marker_count(), 1u);
  EXPECT_FLOAT_EQ(sessions->sessions(0).peak_latency_ms(), 20.0f);

  auto detail = history::session(shared, "session-now", clock);
  ASSERT_TRUE(detail.ok() && *detail);
  ASSERT_EQ((*detail)->markers_size(), 1);
  EXPECT_EQ((*detail)->markers(0).id(), "m-now");
  ASSERT_GT((*detail)->timeline_size(), 0);
  EXPECT_LE((*detail)->timeline((*detail)->timeline_size() - 1).ts(), static_cast<uint64_t>(now));
}

// An incident and a session that began before the retention window and
// ended inside it survive the sweep whole, so the report over the window
// still counts the incident's time and the session keeps its markers.
TEST(RetentionOverlap, TheReportOverTheWindowStillCountsWhatEndedInsideIt) {
  SharedStore shared{memory_store()};
  const int64_t now = kT0;
  shared.with([&](Store& s) {
    add_incident(s, "began-before", now - 3 * kHour, std::to_string(now - kHour), 3);
    add_incident(s, "ended-before", now - 5 * kHour, std::to_string(now - 4 * kHour), 3);
    add_session(s, "began-before", "game", now - 3 * kHour, std::to_string(now - kHour));
    exec(s, "INSERT INTO lag_markers (id, session_id, ts, note) VALUES ('early', 'began-before', " +
                std::to_string(now - 150 * kMinute) + ", '')");
    ASSERT_TRUE(sweep_retention(s, static_cast<uint64_t>(now - 2 * kHour), 2 * kHour).ok());
  });
  const Clock clock = [] { return static_cast<uint64_t>(now); };
  auto report = history::report(shared, 2 * kHour, clock);
  ASSERT_TRUE(report.ok());
  EXPECT_EQ(report->incident_count(), 1u);
  EXPECT_EQ(report->incident_minutes(), 60u);
  EXPECT_FLOAT_EQ(report->uptime_pct(), 50.0f);
  auto detail = history::session(shared, "began-before", clock);
  ASSERT_TRUE(detail.ok() && *detail);
  EXPECT_EQ((*detail)->markers_size(), 1);
}

}  // namespace
}  // namespace zr::history
