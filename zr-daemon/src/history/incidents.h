// Reading incidents back: the history list, one incident with the samples
// around it, and the incidents that overlap a stretch of time.
//
// Every query takes the Store of a held store mutex (SharedStore::with) and
// the current epoch milliseconds read after the mutex was taken. Rows go
// through row_to_incident and ok_or_log, so an undecodable row costs one log
// line and never the list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/measurement.h"
#include "store/error.h"
#include "store/incident_row.h"

namespace zr::store {
class Store;
}  // namespace zr::store

namespace zr::history {

// The most incidents one list holds (newest kept): far more than a week of
// a flapping link makes, and well inside a frame.
inline constexpr size_t kMaxListedIncidents = 5000;
// The most samples of an incident's "during" window; a longer incident's
// samples are averaged in runs (as a session's timeline is).
inline constexpr size_t kMaxDuringPoints = 20'000;

// Incidents that started within `window_ms` before `now_ms` (and not after
// it), newest first, at most kMaxListedIncidents (label "incident"). An
// incident that started before the cutoff is left out even when it is still
// open.
store::StoreResult<std::vector<store::IncidentRow>> recent_incidents(store::Store& store, uint64_t window_ms,
                                                                     uint64_t now_ms);

struct IncidentDetailRow {
  store::IncidentRow incident;
  std::vector<model::Measurement> before;  // max(start - 30 s, 0) .. start
  std::vector<model::Measurement> during;  // start .. end, or now while open (at most kMaxDuringPoints)
  std::vector<model::Measurement> after;   // end .. end + 30 s; empty while open
};

// The incident with `id` and its three sample windows (bounds inclusive,
// none past now), or nothing for an unknown id. A sample window that cannot
// be read is left empty: the incident itself is what the user asked for.
store::StoreResult<std::optional<IncidentDetailRow>> incident_detail(store::Store& store, const std::string& id,
                                                              uint64_t now_ms);

// Incidents overlapping [from_ms, to_ms], oldest first, the newest
// kMaxListedIncidents of them (label "session incident"); an open incident
// lasts until `to_ms`.
store::StoreResult<std::vector<store::IncidentRow>> incidents_overlapping(store::Store& store, uint64_t from_ms,
                                                                          uint64_t to_ms);

// What a session's recap takes from an incident.
struct IncidentSpan {
  int64_t start_ts = 0;
  std::optional<int64_t> end_ts;  // NULL while open
  int32_t verdict_culprit = 0;
};

// Every incident overlapping [from_ms, to_ms], newest first, however many,
// each row decoded and checked as incidents_overlapping() does (label
// "session incident"); an open incident lasts until `to_ms`. For picking
// the incidents of many spans within that one from a single read.
store::StoreResult<std::vector<IncidentSpan>> incident_spans_overlapping(store::Store& store, uint64_t from_ms,
                                                                          uint64_t to_ms);

// An unsigned time as an SQL integer, saturating at the largest signed value.
int64_t sql_time(uint64_t ms);

// A stored signed time as a wire time; a negative value reads as 0.
uint64_t wire_time(int64_t ms);

}  // namespace zr::history
