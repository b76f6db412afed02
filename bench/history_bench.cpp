// The history requests on a database holding the most history the service
// keeps: 168 h retention at 10 samples a second, i.e. 24 h of raw samples
// (864,000 rows) and minute rows for the 144 h before, 50 one-hour sessions
// spread over the week (the newest still open, 3.4 h long) with three
// markers each, and 500 one-minute incidents. Each benchmark times what the
// request handler runs for one request: the store work under the store
// mutex and the conversion to the answer message.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "history/answers.h"
#include "store/measurements.h"
#include "store/store.h"

namespace {

constexpr uint64_t kNow = 1'765'000'000'000;
constexpr uint64_t kHour = 3'600'000;
constexpr uint64_t kWeek = 168 * kHour;
constexpr uint64_t kSessionSpacing = kWeek / 50;

std::string session_id(int i) { return "session-" + std::to_string(kNow - kWeek + i * kSessionSpacing) + "-1"; }

void must(const store::StoreResult<void>& r) {
  if (!r.ok()) {
    std::fprintf(stderr, "setup failed: %s\n", r.error().text().c_str());
    std::exit(1);
  }
}

std::string& bench_dir() {
  static std::string dir;
  return dir;
}

store::SharedStore& history_store() {
  static std::unique_ptr<store::SharedStore> shared = [] {
    std::string dir = (std::filesystem::temp_directory_path() / "zr-history-bench-XXXXXX").string();
    if (::mkdtemp(dir.data()) == nullptr) std::exit(1);
    bench_dir() = dir;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(bench_dir(), ec);
    });
    auto opened = store::Store::open(dir + "/zr.sqlite");
    if (!opened.ok()) std::exit(1);
    store::Store s = std::move(opened).value();
    const std::string now = std::to_string(kNow);
    must(s.db().exec("BEGIN"));
    // Raw samples, 100 ms apart, over the last 24 h; three networks taking
    // turns every hour.
    must(s.db().exec(
        "WITH RECURSIVE k(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM k WHERE n < 863999) "
        "INSERT INTO measurements (ts, latency_ms, jitter_ms, loss_pct, net_kind, net_name) "
        "SELECT " + now + " - 86400000 + n * 100, 20.0 + n % 37, n % 7, CASE WHEN n % 997 = 0 THEN 50.0 ELSE 0.0 END, "
        "1 + (n / 36000) % 2, CASE (n / 36000) % 3 WHEN 0 THEN 'Home' WHEN 1 THEN 'Office' ELSE 'Cafe' END FROM k"));
    // Minute rows for the 144 h before.
    must(s.db().exec(
        "WITH RECURSIVE k(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM k WHERE n < 8639) "
        "INSERT INTO measurements_1m (ts, latency_ms, jitter_ms, loss_pct) "
        "SELECT (" + now + " - 604800000) / 60000 * 60000 + n * 60000, 25.0 + n % 11, 3.0, (n % 13) / 10.0 FROM k"));
    for (int i = 0; i < 50; ++i) {
      const uint64_t start = kNow - kWeek + i * kSessionSpacing;
      const std::string end = i == 49 ? "NULL" : std::to_string(start + kHour);
      must(s.db().exec("INSERT INTO sessions VALUES ('" + session_id(i) + "', 'Game', 'com.example.game" +
                       std::to_string(i % 3) + "', 1, 'high', " + std::to_string(start) + ", " + end +
                       ", 'EU', '203.0.113.1', 27015, 1, 'Home', 0, -60)"));
      for (int m = 0; m < 3; ++m) {
        const uint64_t ts = start + (m + 1) * 600'000;
        must(s.db().exec("INSERT INTO lag_markers VALUES ('marker-" + std::to_string(ts) + "-" + std::to_string(m) +
                         "', '" + session_id(i) + "', " + std::to_string(ts) + ", 'Felt lag')"));
      }
    }
    must(s.db().exec(
        "WITH RECURSIVE k(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM k WHERE n < 499) "
        "INSERT INTO incidents SELECT 'incident-' || n, " + now + " - 604800000 + n * 1209600, " + now +
        " - 604800000 + n * 1209600 + 60000, 1 + n % 6, 0.8, 120.0, 15.0, 12.0, 'Verdict', 1 + n % 6, 1, "
        "CASE n % 3 WHEN 0 THEN 'Home' WHEN 1 THEN 'Office' ELSE 'Cafe' END, 0, -60, "
        "'1,192.0.2.1,1.2,0', '1|Router reachable' FROM k"));
    must(s.db().exec("COMMIT"));
    return std::make_unique<store::SharedStore>(std::move(s));
  }();
  return *shared;
}

const history::Clock kClock = [] { return kNow; };

void check(bool ok, benchmark::State& state) {
  if (!ok) state.SkipWithError("query failed");
}

void BM_GetSessions(benchmark::State& state) {
  auto& shared = history_store();
  for (auto _ : state) {
    auto r = history::sessions(shared, kWeek, kClock);
    check(r.ok() && r->sessions_size() == 50, state);
    benchmark::DoNotOptimize(r);
  }
}

// A closed one-hour session in the raw window: 36,000 samples thinned to 180.
void BM_GetSession(benchmark::State& state) {
  auto& shared = history_store();
  for (auto _ : state) {
    auto r = history::session(shared, session_id(48), kClock);
    check(r.ok() && *r && (*r)->timeline_size() == 180, state);
    benchmark::DoNotOptimize(r);
  }
}

// The open session, 3.4 h of raw samples.
void BM_GetSessionOpen(benchmark::State& state) {
  auto& shared = history_store();
  for (auto _ : state) {
    auto r = history::session(shared, session_id(49), kClock);
    check(r.ok() && *r, state);
    benchmark::DoNotOptimize(r);
  }
}

// The sample read under every summary: the open session's 121,000 rows.
void BM_MeasurementsBetween(benchmark::State& state) {
  auto& shared = history_store();
  const uint64_t from = kNow - kWeek + 49 * kSessionSpacing;
  for (auto _ : state) {
    auto r = shared.with([&](store::Store& s) { return store::measurements_between(s, from, kNow); });
    check(r.ok() && r->size() > 100'000, state);
    benchmark::DoNotOptimize(r);
  }
}

void BM_GetReport168h(benchmark::State& state) {
  auto& shared = history_store();
  for (auto _ : state) {
    auto r = history::report(shared, kWeek, kClock);
    check(r.ok() && r->trend_size() >= 168, state);
    benchmark::DoNotOptimize(r);
  }
}

// The store work of get_recent_measurements: the default request (2 h, 500
// points) and the longest window a request can name (window_ms is 32 bits:
// 49.7 h, which reaches every raw sample).
void BM_GetRecentMeasurements(benchmark::State& state) {
  auto& shared = history_store();
  const uint64_t window = state.range(0) == 0 ? 0xFFFF'FFFFull : static_cast<uint64_t>(state.range(0)) * kHour;
  for (auto _ : state) {
    auto r = shared.with([&](store::Store& s) { return store::recent_measurements(s, window, 500, kNow); });
    check(r.ok() && !r->empty(), state);
    benchmark::DoNotOptimize(r);
  }
}

void BM_GetIncidents(benchmark::State& state) {
  auto& shared = history_store();
  for (auto _ : state) {
    auto r = history::incidents(shared, kWeek, kClock);
    check(r.ok() && r->incidents_size() == 500, state);
    benchmark::DoNotOptimize(r);
  }
}

BENCHMARK(BM_GetSessions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetSession)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetSessionOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeasurementsBetween)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetReport168h)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetRecentMeasurements)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetIncidents)->Unit(benchmark::kMillisecond);

}  // namespace
