// The requests answered from the stored history: incidents, realtime
// sessions, lag markers and the report.
//
// The store work is history's (history/answers.h); this picks the windows
// and turns a store failure or a missing row into its error answer (code 5).
// The request handler calls it on the blocking pool and never with the
// engine locked.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "history/kept_figures.h"
#include "korvanelle/v1/korvanelle.pb.h"
#include "store/store.h"

namespace zr::handler {

struct HistoryContext {
  store::SharedStore& store;
  // The digests of ended sessions kept between requests, used under the
  // store mutex (nullptr: nothing kept).
  history::KeptFigures* kept = nullptr;
  // Current retention window in milliseconds (the retention cell).
  uint64_t retention_ms = 0;
  // The latest published status (its `network` goes with a new session).
  std::shared_ptr<const korvanelle::v1::Status> status;
  // Wall clock in epoch milliseconds, read once the store mutex is held.
  std::function<uint64_t()> now_ms;
  // The service's process id, part of a new session's id.
  uint32_t pid = 0;
};

// True for get_incidents, get_incident, set_realtime_session, mark_lag,
// get_sessions, get_session and get_report.
bool is_history_request(const korvanelle::v1::Request& request);

// The answer to one of those kinds (request id included).
korvanelle::v1::Response answer_history(const korvanelle::v1::Request& request, const HistoryContext& ctx);

// True for the history requests whose answer is built from stored samples:
// get_incident (its sample windows), get_sessions and get_session (figures
// recomputed from samples), get_report. The others that read samples,
// get_recent_measurements and export_diagnostics (a copy of the database),
// are answered outside answer_history and wait for them on their own.
bool reads_samples(const korvanelle::v1::Request& request);

}  // namespace zr::handler
