// The store work of the history requests on a database holding the most
// history the service keeps (max_history.h). Each benchmark times what the
// request handler runs for one request: the store work under the store
// mutex and the conversion to the answer message. history_socket_bench
// times the same requests through the socket.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "history/answers.h"
#include "history/kept_figures.h"
#include "max_history.h"
#include "store/measurements.h"
#include "store/store.h"

namespace {

constexpr uint64_t kNow = 1'765'000'000'000;
constexpr uint64_t kHour = bench::kHourMs;
constexpr uint64_t kWeek = bench::kWeekMs;

std::string session_id(int i) { return bench::session_id(kNow, i); }

std::string& bench_dir() {
  static std::string dir;
  return dir;
}

zr::store::SharedStore& history_store() {
  static std::unique_ptr<zr::store::SharedStore> shared = [] {
    std::string dir = (std::filesystem::temp_directory_path() / "zr-history-bench-XXXXXX").string();
    if (::mkdtemp(dir.data()) == nullptr) std::exit(1);
    bench_dir() = dir;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(bench_dir(), ec);
    });
    auto opened = zr::store::Store::open(dir + "/zr.sqlite");
    if (!opened.ok()) std::exit(1);
    zr::store::Store s = std::move(opened).value();
    if (auto r = bench::write_max_history(s, kNow); !r.ok()) {
      std::fprintf(stderr, "setup failed: %s\n", r.error().text().c_str());
      std::exit(1);
    }
    return std::make_unique<zr::store::SharedStore>(std::move(s));
  }();
  return *shared;
}

const zr::history::Clock kClock = [] { return kNow; };

void check(bool ok, benchmark::State& state) {
  if (!ok) state.SkipWithError("query failed");
}

// What the service keeps between session requests (history/kept_figures.h).
zr::history::KeptFigures& kept() {
  static zr::history::KeptFigures k;
  return k;
}

void BM_GetSessions(benchmark::State& state) {
  auto& shared = history_store();
  for (auto _ : state) {
    auto r = zr::history::sessions(shared, kWeek, kClock, &kept());
    check(r.ok() && r->sessions_size() == 50, state);
    benchmark::DoNotOptimize(r);
  }
}

// A closed one-hour session in the raw window: 36,000 samples thinned to
// 180, read on the first request and kept for the next.
void BM_GetSession(benchmark::State& state) {
  auto& shared = history_store();
  for (auto _ : state) {
    auto r = zr::history::session(shared, session_id(48), kClock, &kept());
    check(r.ok() && *r && (*r)->timeline_size() == 180, state);
    benchmark::DoNotOptimize(r);
  }
}

// The same read afresh each time: what its first request costs.
void BM_GetSessionFirst(benchmark::State& state) {
  auto& shared = history_store();
  for (auto _ : state) {
    auto r = zr::history::session(shared, session_id(48), kClock);
    check(r.ok() && *r && (*r)->timeline_size() == 180, state);
    benchmark::DoNotOptimize(r);
  }
}

// The open session, 3.4 h of raw samples, read whole at every request.
void BM_GetSessionOpen(benchmark::State& state) {
  auto& shared = history_store();
  for (auto _ : state) {
    auto r = zr::history::session(shared, session_id(49), kClock, &kept());
    check(r.ok() && *r, state);
    benchmark::DoNotOptimize(r);
  }
}

// The sample read under every summary: the open session's 121,000 rows.
void BM_MeasurementsBetween(benchmark::State& state) {
  auto& shared = history_store();
  const uint64_t from = bench::session_start(kNow, bench::kSessions - 1);
  for (auto _ : state) {
    auto r = shared.with([&](zr::store::Store& s) { return zr::store::measurements_between(s, from, kNow); });
    check(r.ok() && r->size() > 100'000, state);
    benchmark::DoNotOptimize(r);
  }
}

void BM_GetReport168h(benchmark::State& state) {
  auto& shared = history_store();
  for (auto _ : state) {
    auto r = zr::history::report(shared, kWeek, kClock);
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
    auto r = shared.with([&](zr::store::Store& s) { return zr::store::recent_measurements(s, window, 500, kNow); });
    check(r.ok() && !r->empty(), state);
    benchmark::DoNotOptimize(r);
  }
}

void BM_GetIncidents(benchmark::State& state) {
  auto& shared = history_store();
  for (auto _ : state) {
    auto r = zr::history::incidents(shared, kWeek, kClock);
    check(r.ok() && r->incidents_size() == 500, state);
    benchmark::DoNotOptimize(r);
  }
}

BENCHMARK(BM_GetSessions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetSession)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetSessionOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetSessionFirst)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeasurementsBetween)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetReport168h)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetRecentMeasurements)->Arg(2)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetIncidents)->Unit(benchmark::kMillisecond);

}  // namespace
