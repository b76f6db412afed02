/*
 * Fills an open store with one of two synthetic weeks ending at `now_ms`; the same clock value
 * gives the same rows. Both writers insert their rows in one transaction, commit, build the sample
 * sums and then save a configuration with 168 h of retention, and a step that fails ends the call
 * with its error. One generates most rows inside SQL with recursive counters, while the other
 * walks the week sample by sample and takes the values from `moment_at`. Session ids derive from
 * start times, so a caller with the same `now_ms` can name a session without a query.
 */
#include "max_history.h"

#include "store/config.h"
#include "store/sample_sums.h"
#include "store/store.h"

namespace bench {

namespace {

// 604,800,000 / 50 = 12,096,000 ms, so sessions that last one hour never overlap.
constexpr uint64_t kSessionSpacing = kWeekMs / kSessions;

}  // namespace

// `now_ms` must be at least `kWeekMs`, or the unsigned subtraction wraps around.
uint64_t session_start(uint64_t now_ms, int i) { return now_ms - kWeekMs + static_cast<uint64_t>(i) * kSessionSpacing; }

std::string session_id(uint64_t now_ms, int i) { return "session-" + std::to_string(session_start(now_ms, i)) + "-1"; }

zr::store::StoreResult<void> write_max_history(zr::store::Store& s, uint64_t now_ms) {
  const std::string now = std::to_string(now_ms);
  auto& db = s.db();
  if (auto r = db.exec("BEGIN"); !r.ok()) return r;
  // Raw samples, 100 ms apart, over the last 24 h.
  if (auto r = db.exec(
          "WITH RECURSIVE k(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM k WHERE n < 863999) "
          "INSERT INTO measurements (ts, latency_ms, jitter_ms, loss_pct, net_kind, net_name) "
          "SELECT " + now + " - 86400000 + n * 100, 20.0 + n % 37, n % 7, CASE WHEN n % 997 = 0 THEN 50.0 ELSE 0.0 END, "
          "1 + (n / 36000) % 2, CASE (n / 36000) % 3 WHEN 0 THEN 'Home' WHEN 1 THEN 'Office' ELSE 'Cafe' END FROM k");
      !r.ok())
    return r;
  // Minute rows for the 144 h before.
  if (auto r = db.exec(
          "WITH RECURSIVE k(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM k WHERE n < 8639) "
          "INSERT INTO measurements_1m (ts, latency_ms, jitter_ms, loss_pct) "
          "SELECT (" + now + " - 604800000) / 60000 * 60000 + n * 60000, 25.0 + n % 11, 3.0, (n % 13) / 10.0 FROM k");
      !r.ok())
    return r;
  for (int i = 0; i < kSessions; ++i) {
    const uint64_t start = session_start(now_ms, i);
    const std::string end = i == kSessions - 1 ? "NULL" : std::to_string(start + kHourMs);
    // There is no column list, so the values must follow the table's column order; the same holds
    // for the markers and incidents below.
    if (auto r = db.exec("INSERT INTO sessions VALUES ('" + session_id(now_ms, i) + "', 'Game', 'com.example.game" +
                         std::to_string(i % 3) + "', 1, 'high', " + std::to_string(start) + ", " + end +
                         ", 'EU', '203.0.113.1', 27015, 1, 'Home', 0, -60)");
        !r.ok())
      return r;
    for (int m = 0; m < 3; ++m) {
      // 10, 20 and 30 minutes after the start, which falls inside even a one-hour session.
      const uint64_t ts = start + static_cast<uint64_t>(m + 1) * 600'000;
      if (auto r = db.exec("INSERT INTO lag_markers VALUES ('marker-" + std::to_string(ts) + "-" + std::to_string(m) +
                           "', '" + session_id(now_ms, i) + "', " + std::to_string(ts) + ", 'Felt lag')");
          !r.ok())
        return r;
    }
  }
  // 500 steps of 1,209,600 ms make exactly one week, so the last incident starts about 20 minutes
  // before `now` and none overlap.
  if (auto r = db.exec(
          "WITH RECURSIVE k(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM k WHERE n < 499) "
          "INSERT INTO incidents SELECT 'incident-' || n, " + now + " - 604800000 + n * 1209600, " + now +
          " - 604800000 + n * 1209600 + 60000, 1 + n % 6, 0.8, 120.0, 15.0, 12.0, 'Verdict', 1 + n % 6, 1, "
          "CASE n % 3 WHEN 0 THEN 'Home' WHEN 1 THEN 'Office' ELSE 'Cafe' END, 0, -60, "
          "'1,192.0.2.1,1.2,0', '1|Router reachable' FROM k");
      !r.ok())
    return r;
  if (auto r = db.exec("COMMIT"); !r.ok()) return r;
  // Written as another program would: summed as the store does on opening it.
  if (auto r = zr::store::prepare_sample_sums(db); !r.ok()) return r;

  korvanelle::v1::Config config = zr::store::default_config();
  config.mutable_logs()->set_retention_hours(168);
  return zr::store::save_config_sync(s, config);
}

namespace {

// What the network did at `t` ms into the week, as a sample shows it.
struct Moment {
  float latency, jitter, loss;
  bool healthy;
};

// The order of the checks decides when periods coincide: outage first, then recovery, then
// congestion. At the start of the week that gives an outage until 40 s, recovery until 70 s and
// congestion until 120 s.
Moment moment_at(int64_t t) {
  constexpr int64_t kOutageEvery = 53 * 60'000, kCongestionEvery = 17 * 60'000;
  const int64_t n = t / kOutageEvery, in = t % kOutageEvery;
  // The remainder is taken before the multiplication: n = 6 gives 222 % 200 = 22, so 62 s.
  const int64_t outage = 40'000 + n * 37 % 200 * 1'000;  // 40 s to 4 min
  constexpr int64_t kWindow = 10'000, kRecovery = 30'000;
  if (in < outage) {
    // The 10 s window fills with lost echoes, then holds no reply at all.
    if (in < kWindow) return {20.0f, 2.0f, 100.0f * static_cast<float>(in) / kWindow, false};
    return {0.0f, 0.0f, 100.0f, false};
  }
  if (in < outage + kRecovery) {
    // The lost echoes leave the window again: 4 s after the outage 60 % is left, after 10 s
    // nothing.
    const float left =
        in - outage < kWindow ? 1.0f - static_cast<float>(in - outage) / kWindow : 0.0f;
    return {24.0f, 6.0f, 100.0f * left, false};
  }
  if (t % kCongestionEvery < 120'000)
    return {150.0f + static_cast<float>(t / 1'000 % 50), 25.0f, 5.0f, false};
  return {20.0f + static_cast<float>(t / 200 % 9), 2.0f + static_cast<float>(t / 200 % 3), 0.0f,
          true};
}

}  // namespace

zr::store::StoreResult<void> write_raw_week(zr::store::Store& s, uint64_t now_ms) {
  auto& db = s.db();
  if (auto r = db.exec("BEGIN"); !r.ok()) return r;
  auto insert = db.prepare(
      "INSERT INTO measurements (ts, latency_ms, jitter_ms, loss_pct, net_kind, net_name) VALUES "
      "(?1, ?2, ?3, ?4, ?5, ?6)");
  if (!insert.ok()) return zr::util::err(insert.error());
  const int64_t start = static_cast<int64_t>(now_ms - kWeekMs);
  for (int64_t t = 0; t < static_cast<int64_t>(kWeekMs);) {
    const Moment m = moment_at(t);
    const bool office = t / (8 * static_cast<int64_t>(kHourMs)) % 3 == 1;
    // The one prepared statement serves every row; SQLite takes new bindings only after a
    // statement that has run is reset.
    insert->reset();
    insert->bind_int(1, start + t)
        .bind_real(2, m.latency)
        .bind_real(3, m.jitter)
        .bind_real(4, m.loss)
        .bind_int(5, office ? 2 : 1)
        .bind_text(6, office ? "Office" : "Home");
    if (auto r = insert->run(); !r.ok()) return r;
    // The step depends on the sample just written, so congestion and recovery are also sampled
    // every 100 ms.
    t += m.healthy ? 200 : 100;
  }
  if (auto r = db.exec("COMMIT"); !r.ok()) return r;
  if (auto r = zr::store::prepare_sample_sums(db); !r.ok()) return r;
  korvanelle::v1::Config config = zr::store::default_config();
  config.mutable_logs()->set_retention_hours(168);
  return zr::store::save_config_sync(s, config);
}

}  // namespace bench
