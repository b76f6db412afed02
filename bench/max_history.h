// The most history the service keeps, written into an open store: 168 h
// retention at 10 samples a second, i.e. 24 h of raw samples (864,000 rows,
// three networks taking turns every hour) and minute rows for the 144 h
// before, 50 one-hour sessions spread over the week (the newest still open,
// 3.4 h long) with three markers each, 500 one-minute incidents, and the
// configuration that keeps 168 h. Everything is placed relative to `now_ms`.
#pragma once

#include <cstdint>
#include <string>

#include "store/error.h"

namespace zr::store {
class Store;
}

namespace bench {

inline constexpr uint64_t kHourMs = 3'600'000;
inline constexpr uint64_t kWeekMs = 168 * kHourMs;
inline constexpr int kSessions = 50;

zr::store::StoreResult<void> write_max_history(zr::store::Store& store, uint64_t now_ms);

// A week of raw samples as the service takes them, before any retention
// sweep has folded them: 200 ms apart while the network is healthy and
// 100 ms apart while it is not. Every 53 minutes an outage of 40 s to
// 4 min (loss rising to 100 % over the 10 s window, then no reply), with
// 30 s of recovery after it; every 17 minutes two minutes of congestion
// (150 ms, 5 % loss); a network for each eight hours. The same 168 h
// configuration, so the service's first sweep keeps the last day raw and
// folds the rest into minutes.
zr::store::StoreResult<void> write_raw_week(zr::store::Store& store, uint64_t now_ms);

// The id of session `i` (0 oldest, kSessions - 1 the open one) and its start.
uint64_t session_start(uint64_t now_ms, int i);
std::string session_id(uint64_t now_ms, int i);

}  // namespace bench
