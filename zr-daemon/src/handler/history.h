// The requests answered from the stored history: incidents, realtime
// sessions, lag markers and the report.
//
// Each of these kinds is answered by one function below; until its store
// work exists it answers error 5 "{kind} is not available yet". The request
// handler calls them on the blocking pool and never with the engine locked.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "korvanelle/v1/korvanelle.pb.h"
#include "store/store.h"

namespace handler {

struct HistoryContext {
  store::SharedStore& store;
  // Current retention window in milliseconds (the retention cell).
  uint64_t retention_ms = 0;
  // The latest published status (its `network` goes with a new session).
  std::shared_ptr<const korvanelle::v1::Status> status;
};

// True for get_incidents, get_incident, set_realtime_session, mark_lag,
// get_sessions, get_session and get_report.
bool is_history_request(const korvanelle::v1::Request& request);

// The answer to one of those kinds (request id included).
korvanelle::v1::Response answer_history(const korvanelle::v1::Request& request, const HistoryContext& ctx);

}  // namespace handler
