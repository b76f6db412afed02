// Helpers for the history tests: an in-memory store with the schema, raw
// inserts, and the fixture database.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "store/sample_sums.h"
#include "store/store.h"
#include "store/testing/test_support.h"

namespace zr::history::testing {

inline store::Store memory_store() {
  auto s = store::Store::open(":memory:");
  EXPECT_TRUE(s.ok()) << s.error().text();
  return std::move(s).value();
}

// Runs `sql`; outside a transaction the sample sums are then made to agree
// with whatever it wrote (store/sample_sums.h), as the store does for a
// database written by another program.
inline void exec(store::Store& s, const std::string& sql) {
  auto r = s.db().exec(sql);
  ASSERT_TRUE(r.ok()) << r.error().text() << "\n" << sql;
  if (s.db().in_transaction()) return;
  auto summed = store::prepare_sample_sums(s.db());
  ASSERT_TRUE(summed.ok()) << summed.error().text();
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The fixture database of tests/fixtures/history.sql.
inline store::Store fixture_store() {
  store::Store s = memory_store();
  const std::string sql = read_file(std::string(ZR_FIXTURES_DIR) + "/history.sql");
  EXPECT_FALSE(sql.empty());
  exec(s, sql);
  return s;
}

// The fixture's clock.
inline constexpr uint64_t kFixtureNow = 1'765'000'000'000;

// A sample, stored as the store writer stores it: ts, latency, jitter, loss.
inline void add_sample(store::Store& s, int64_t ts, double latency, double jitter, double loss) {
  ASSERT_TRUE(
      store::testing::store_samples(s, {{static_cast<uint64_t>(ts), static_cast<float>(latency),
                                         static_cast<float>(jitter), static_cast<float>(loss)}}));
}

// A session row with the given id, bundle, start and end ("NULL" while open).
inline void add_session(store::Store& s, const std::string& id, const std::string& bundle, int64_t start,
                        const std::string& end) {
  exec(s, "INSERT INTO sessions (id, app_label, bundle_id, kind, confidence, start_ts, end_ts, endpoint_label, "
          "endpoint_host, endpoint_port) VALUES ('" + id + "', 'App', '" + bundle + "', 1, 'high', " +
              std::to_string(start) + ", " + end + ", '', '', 0)");
}

// An incident row from start to end ("NULL" while open) blaming `culprit`.
inline void add_incident(store::Store& s, const std::string& id, int64_t start, const std::string& end,
                         int culprit, const std::string& net_name = "NULL") {
  exec(s, "INSERT INTO incidents (id, start_ts, end_ts, classification, confidence, peak_latency_ms, "
          "peak_jitter_ms, peak_loss_pct, verdict_text, verdict_culprit, net_name) VALUES ('" + id + "', " +
              std::to_string(start) + ", " + end + ", 2, 0.5, 100, 10, 5, 'v', " + std::to_string(culprit) + ", " +
              net_name + ")");
}

}  // namespace zr::history::testing
