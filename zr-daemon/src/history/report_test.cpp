#include "history/report.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "history/testing/test_support.h"
#include "store/retention.h"
#include "store/store.h"

namespace zr::history {
namespace {

using namespace store;
namespace pb = korvanelle::v1;
using namespace history::testing;

constexpr int64_t kHour = 3'600'000;

TEST(Report, EmptyDatabase) {
  Store s = memory_store();
  auto r = build_report(s, 24 * kHour, 100 * kHour);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->from_ts(), static_cast<uint64_t>(76 * kHour));
  EXPECT_EQ(r->to_ts(), static_cast<uint64_t>(100 * kHour));
  EXPECT_EQ(r->uptime_pct(), 100.0f);
  EXPECT_EQ(r->incident_count(), 0u);
  EXPECT_EQ(r->incident_minutes(), 0u);
  EXPECT_EQ(r->avg_latency_ms(), 0.0f);
  EXPECT_FALSE(r->has_worst_hour_start_ts());
  EXPECT_EQ(r->networks_size(), 0);
  EXPECT_EQ(r->trend_size(), 0);
}

TEST(Report, IncidentTimeAndUptime) {
  const int64_t now = 100 * kHour;
  struct Incident {
    int64_t start;
    std::string end;  // "NULL" while open
  };
  struct Case {
    const char* what;
    uint64_t window;
    uint64_t now;
    std::vector<Incident> incidents;
    uint32_t count, minutes;
    float uptime;
  };
  const Case cases[] = {
      {"open, 30 min, 2 h window", 2 * kHour, now, {{now - 1'800'000, "NULL"}}, 1, 30, 75.0f},
      {"began before the window", 2 * kHour, now, {{now - 3 * kHour, std::to_string(now - kHour)}}, 1, 60, 50.0f},
      {"ended before the window", 2 * kHour, now, {{now - 4 * kHour, std::to_string(now - 3 * kHour)}}, 0, 0,
       100.0f},
      {"59,999 ms", 2 * kHour, now, {{now - 100'000, std::to_string(now - 100'000 + 59'999)}}, 1, 0,
       static_cast<float>((1.0 - 59'999.0 / 7'200'000.0) * 100.0)},
      {"10:00 to 10:30 in 24 h", 24 * kHour, now, {{now - 5 * kHour, std::to_string(now - 5 * kHour + 1'800'000)}},
       1, 30, static_cast<float>((1.0 - 1'800'000.0 / 86'400'000.0) * 100.0)},
      {"window 0", 0, now, {{now - 1000, "NULL"}}, 1, 0, 100.0f},
      // Uptime divides by the window as passed, not by to - from (which the
      // epoch cuts short here).
      {"window longer than the epoch", 4'000, 1'000, {{0, "NULL"}}, 1, 0, 75.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Store s = memory_store();
    int k = 0;
    for (const auto& i : c.incidents) add_incident(s, "i" + std::to_string(k++), i.start, i.end, 1);
    auto r = build_report(s, c.window, c.now);
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(r->incident_count(), c.count);
    EXPECT_EQ(r->incident_minutes(), c.minutes);
    EXPECT_FLOAT_EQ(r->uptime_pct(), c.uptime);
  }
}

TEST(Report, TrendAveragesAndWorstHour) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, double>> hour_loss;  // one sample per entry: hour, loss
    std::optional<int> worst_hour;
    float worst_loss;
  };
  const Case cases[] = {
      {"tie: later hour wins", {{1, 3}, {2, 3}, {3, 1}}, 2, 3.0f},
      {"single worst", {{1, 1}, {2, 4}, {3, 2}}, 2, 4.0f},
      {"all losses 0", {{1, 0}, {2, 0}}, std::nullopt, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Store s = memory_store();
    for (const auto& [hour, loss] : c.hour_loss) add_sample(s, hour * kHour + 5, 10, 1, loss);
    auto r = build_report(s, 24 * kHour, 10 * kHour);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->trend_size(), static_cast<int>(c.hour_loss.size()));
    EXPECT_EQ(r->has_worst_hour_start_ts(), c.worst_hour.has_value());
    if (c.worst_hour) {
      EXPECT_EQ(r->worst_hour_start_ts(), static_cast<uint64_t>(*c.worst_hour * kHour));
    }
    EXPECT_EQ(r->worst_hour_loss_pct(), c.worst_loss);
  }

  // Weighted by the time each sample stands for: 10 samples 300 ms apart at
  // 20 ms and 30 samples 100 ms apart at 40 ms stood for 3 s each and give
  // 30, not the 35 of their rows; a minute row stands for its minute.
  Store s = memory_store();
  for (int i = 0; i < 10; ++i) add_sample(s, 1 * kHour + i * 300, 20, 1, 0);
  for (int i = 0; i < 30; ++i) add_sample(s, 2 * kHour + i * 100, 40, 1, 0);
  auto r = build_report(s, 24 * kHour, 10 * kHour);
  ASSERT_TRUE(r.ok());
  EXPECT_FLOAT_EQ(r->avg_latency_ms(), 30.0f);
  exec(s, "INSERT INTO measurements_1m (ts, latency_ms, jitter_ms, loss_pct) VALUES (" +
              std::to_string(3 * kHour + 60'000) + ", 50, 1, 0)");
  r = build_report(s, 24 * kHour, 10 * kHour);
  ASSERT_TRUE(r.ok());
  EXPECT_FLOAT_EQ(r->avg_latency_ms(), (3'000 * 20 + 3'000 * 40 + 60'000 * 50) / 66'000.0f);
  ASSERT_EQ(r->trend_size(), 3);
  EXPECT_EQ(r->trend(0).hour_start_ts(), static_cast<uint64_t>(kHour));
  EXPECT_FLOAT_EQ(r->trend(1).avg_latency_ms(), 40.0f);
  // Minute rows carry no network: 40 raw samples in the network rows.
  ASSERT_EQ(r->networks_size(), 1);
  EXPECT_EQ(r->networks(0).sample_count(), 40u);
}

// A window starting inside an hour: that hour's samples before the start
// stay out of its trend point and of the networks.
TEST(Report, PartialFirstHourCountsOnlyTheWindow) {
  Store s = memory_store();
  const int64_t from = 6 * kHour + 1'800'000;
  add_sample(s, from - 1'000, 100, 1, 0);
  add_sample(s, from, 20, 1, 0);
  add_sample(s, from + 1'000, 20, 1, 0);
  add_sample(s, 7 * kHour + 5, 40, 1, 0);
  add_sample(s, 7 * kHour + 1'005, 40, 1, 0);
  auto r = build_report(s, 24 * kHour, static_cast<uint64_t>(from + 24 * kHour));
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->from_ts(), static_cast<uint64_t>(from));
  ASSERT_EQ(r->trend_size(), 2);
  EXPECT_EQ(r->trend(0).hour_start_ts(), static_cast<uint64_t>(6 * kHour));
  EXPECT_FLOAT_EQ(r->trend(0).avg_latency_ms(), 20.0f);
  EXPECT_FLOAT_EQ(r->avg_latency_ms(), 30.0f);
  ASSERT_EQ(r->networks_size(), 1);
  EXPECT_EQ(r->networks(0).sample_count(), 4u);
}

TEST(Report, NetworksAndTheirIncidentCounts) {
  Store s = memory_store();
  const int64_t now = 10 * kHour;
  auto sample = [&](int64_t ts, const std::string& kind, const std::string& name) {
    exec(s, "INSERT INTO measurements (ts, latency_ms, jitter_ms, loss_pct, net_kind, net_name) VALUES (" +
                std::to_string(ts) + ", 10, 1, 0, " + kind + ", " + name + ")");
  };
  for (int i = 0; i < 5; ++i) sample(now - 1000 - i, "1", "'Home'");
  for (int i = 0; i < 3; ++i) sample(now - 2000 - i, "2", "'Home'");
  for (int i = 0; i < 2; ++i) sample(now - 3000 - i, "NULL", "NULL");
  for (int i = 0; i < 4; ++i) sample(now - 5000 - i, "NULL", "''");  // its own group, shown like NULL
  sample(now - 4000, "3", "'Home '");  // not byte-equal to "Home"
  add_incident(s, "a", now - 10'000, "NULL", 1, "'Home'");
  add_incident(s, "b", now - 20'000, "NULL", 1, "'Home'");
  add_incident(s, "c", now - 30'000, "NULL", 1, "NULL");
  add_incident(s, "d", now - 40'000, "NULL", 1, "'Elsewhere'");

  auto r = build_report(s, 24 * kHour, now);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->networks_size(), 5);
  struct Row {
    std::string name;
    int kind;
    uint32_t samples, incidents;
  };
  const Row expected[] = {{"Home", 1, 5, 2}, {"", 0, 4, 1}, {"Home", 2, 3, 2}, {"", 0, 2, 1}, {"Home ", 3, 1, 0}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(r->networks(i).name(), expected[i].name) << i;
    EXPECT_EQ(static_cast<int>(r->networks(i).kind()), expected[i].kind) << i;
    EXPECT_EQ(r->networks(i).sample_count(), expected[i].samples) << i;
    EXPECT_EQ(r->networks(i).incident_count(), expected[i].incidents) << i;
  }
}

// Every echo took 25 ms and the line was cut once: AVG PING, the trend and
// the network row stay at 25 ms, before and after the samples are rolled up
// into minutes; an hour without a reply has no latency (0). Loss still
// averages every sample.
TEST(Report, LatencyAveragesCountOnlySamplesWithAReply) {
  Store s = memory_store();
  exec(s, "BEGIN");
  // 200 ms samples over two hours; a 20 s cut at 1 h 10 min whose window
  // keeps replies for 10 s, and the third hour cut throughout.
  const int64_t cut = kHour + 600'000;
  for (int64_t t = 0; t < 3 * kHour; t += 200) {
    const bool in_cut = (t >= cut && t < cut + 20'000) || t >= 2 * kHour;
    const bool no_reply = in_cut && (t >= cut + 10'000);
    const double loss = in_cut ? 100.0 : 0.0;
    exec(s, "INSERT INTO measurements (ts, latency_ms, jitter_ms, loss_pct, net_kind, net_name) VALUES (" +
                std::to_string(t) + ", " + (no_reply ? "0" : "25") + ", 1, " + std::to_string(loss) + ", 2, 'Home')");
  }
  exec(s, "COMMIT");
  const uint64_t now = 3 * kHour;

  auto check = [&](const char* what, bool networks) {
    SCOPED_TRACE(what);
    auto r = build_report(s, 24 * kHour, now);
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_FLOAT_EQ(r->avg_latency_ms(), 25.0f);
    ASSERT_EQ(r->trend_size(), 3);
    EXPECT_FLOAT_EQ(r->trend(0).avg_latency_ms(), 25.0f);
    EXPECT_FLOAT_EQ(r->trend(1).avg_latency_ms(), 25.0f);
    EXPECT_EQ(r->trend(2).avg_latency_ms(), 0.0f);
    EXPECT_FLOAT_EQ(r->trend(2).avg_loss_pct(), 100.0f);
    // The 20 s cut: 100 of the hour's 18,000 samples.
    EXPECT_NEAR(r->trend(1).avg_loss_pct(), 100.0 * 100 / 18'000, 1e-4);
    if (networks) {
      ASSERT_EQ(r->networks_size(), 1);
      EXPECT_FLOAT_EQ(r->networks(0).avg_latency_ms(), 25.0f);
    }
  };
  check("raw samples", true);

  // A day later the samples are minute averages; the report reads those.
  ASSERT_TRUE(sweep_retention(s, 0, 30 * 24 * kHour).ok());
  check("minute rows", false);
}

TEST(Report, UndecodableRows) {
  const int64_t now = 10 * kHour;
  // An incident-count row whose name is a BLOB: logged and skipped.
  {
    Store s = memory_store();
    add_incident(s, "blob", now - 1000, "NULL", 1, "x'00ff'");
    add_incident(s, "home", now - 1000, "NULL", 1, "'Home'");
    exec(s, "INSERT INTO measurements (ts, latency_ms, jitter_ms, loss_pct, net_kind, net_name) VALUES (" +
                std::to_string(now - 10) + ", 10, 1, 0, 1, 'Home')");
    ::testing::internal::CaptureStderr();
    auto r = build_report(s, 24 * kHour, now);
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->incident_count(), 2u);
    ASSERT_EQ(r->networks_size(), 1);
    EXPECT_EQ(r->networks(0).incident_count(), 1u);
    EXPECT_NE(log.find("[zr-daemon] store: dropping undecodable incident-count row: SQLite error: "),
              std::string::npos)
        << log;
  }
  // A network row with a text kind is skipped without a message.
  {
    Store s = memory_store();
    exec(s, "INSERT INTO measurements (ts, latency_ms, jitter_ms, loss_pct, net_kind, net_name) VALUES (" +
                std::to_string(now - 10) + ", 10, 1, 0, 'wifi', 'Home'), (" + std::to_string(now - 20) +
                ", 10, 1, 0, 1, 'Work')");
    ::testing::internal::CaptureStderr();
    auto r = build_report(s, 24 * kHour, now);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->networks_size(), 1);
    EXPECT_EQ(r->networks(0).name(), "Work");
    EXPECT_EQ(r->trend_size(), 1);
  }
  // The incident totals failing fail the report.
  {
    Store s = memory_store();
    exec(s, "DROP TABLE incidents");
    auto r = build_report(s, 24 * kHour, now);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text().rfind("SQLite error: ", 0), 0u);
  }
}

// Every network name a client reports starts a row: a report keeps the
// kMaxReportNetworks with the most samples.
TEST(Report, NetworksAreBoundedToThoseWithTheMostSamples) {
  Store s = memory_store();
  const int64_t now = 10 * kHour;
  exec(s, "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 149) "
          "INSERT INTO measurements (ts, latency_ms, jitter_ms, loss_pct, net_kind, net_name) "
          "SELECT " + std::to_string(now - 100'000) + " + i, 10, 1, 0, 1, 'net-' || i FROM n");
  // Two samples each for the last 100 names.
  exec(s, "INSERT INTO measurements (ts, latency_ms, jitter_ms, loss_pct, net_kind, net_name) "
          "SELECT ts + 50000, 10, 1, 0, 1, net_name FROM measurements WHERE CAST(substr(net_name, 5) AS INTEGER) >= 50");
  auto r = build_report(s, 24 * kHour, now);
  ASSERT_TRUE(r.ok()) << r.error().text();
  ASSERT_EQ(r->networks_size(), static_cast<int>(kMaxReportNetworks));
  for (const auto& row : r->networks()) EXPECT_EQ(row.sample_count(), 2u) << row.name();
  EXPECT_EQ(r->trend_size(), 1);  // every sample still counts in the trend
}
}  // namespace
}  // namespace zr::history
