// The network report: for a window ending now, the share of time free of
// incidents, incident count and minutes, averages weighted by the time each
// row stands for (store/sample_weight.h), the worst hour, an hourly trend,
// and one row per network with its incident count. Latency averages take
// only the samples with a reply; an average with no such sample behind it is
// 0, which the views show as no figure. Rows stamped after now are not due
// and count nowhere.
#pragma once

#include <cstdint>

#include "korvanelle/v1/korvanelle.pb.h"
#include "store/error.h"

namespace zr::store {
class Store;
}  // namespace zr::store

namespace zr::history {

// Runs inside the caller's holding of the store mutex; the trend and the
// networks come from the sample sums (store/sample_sums.h). The incident
// statement failing, or any statement failing to prepare or bind, fails the
// report; unreadable trend and network rows are skipped silently,
// unreadable incident-count rows with a log line.
// At most kMaxReportNetworks network rows, those with the most samples: each
// network name a client reports starts a row, and a report holding every
// one of them could outgrow a frame.
inline constexpr size_t kMaxReportNetworks = 100;
store::StoreResult<korvanelle::v1::Report> build_report(store::Store& store, uint64_t window_ms, uint64_t now_ms);

// Share of the window without incidents, 0..100; 100 for an empty window.
float uptime_pct(uint64_t down_ms, uint64_t window_ms);

// Fills worst_hour_start_ts and worst_hour_loss_pct from the trend: the
// highest average loss (the later hour on a tie), only when above 0.
void pick_worst_hour(korvanelle::v1::Report& report);

}  // namespace zr::history
