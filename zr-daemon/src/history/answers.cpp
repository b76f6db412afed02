/*
 * Joins the history queries to the shared store. Each function runs its query in a lambda handed
 * to `shared.with`, so the store is touched only there. Lists and details are then turned into
 * messages from the rows that came back, while the report and the two realtime calls pass the
 * query's result straight on.
 */
#include "history/answers.h"

#include "history/incidents.h"
#include "history/messages.h"
#include "history/report.h"
#include "history/sessions.h"
#include "history/summary.h"

namespace zr::history {

namespace pb = korvanelle::v1;

StoreResult<pb::IncidentList> incidents(store::SharedStore& shared, uint64_t window_ms, const Clock& now) {
  // `now()` is called inside the lambda: a time read before waiting for the mutex could be older
  // than rows written during the wait, and the answer would leave those out.
  auto rows = shared.with([&](store::Store& s) { return history::recent_incidents(s, window_ms, now()); });
  if (!rows.ok()) return util::err(rows.error());
  pb::IncidentList out;
  add_incidents(std::move(*rows), *out.mutable_incidents());
  return out;
}

StoreResult<std::optional<pb::IncidentDetail>> incident(store::SharedStore& shared, const std::string& id,
                                                        const Clock& now) {
  auto row = shared.with([&](store::Store& s) { return history::incident_detail(s, id, now()); });
  if (!row.ok()) return util::err(row.error());
  // An unknown id is a successful result holding an empty optional, which keeps it apart from a
  // store error.
  if (!*row) return std::optional<pb::IncidentDetail>{};
  return std::optional<pb::IncidentDetail>(incident_detail_to_proto(**row));
}

StoreResult<pb::SessionList> sessions(store::SharedStore& shared, uint64_t window_ms,
                                      const Clock& now, KeptFigures* kept) {
  // `kept` is handed over inside the lambda because its digests may only be used while the mutex
  // is held.
  auto rows =
      shared.with([&](store::Store& s) { return history::sessions(s, window_ms, now(), kept); });
  if (!rows.ok()) return util::err(rows.error());
  pb::SessionList out;
  // Rows are moved into the list one by one, so it keeps the order the query gave.
  for (auto& r : *rows) *out.add_sessions() = std::move(r);
  return out;
}

StoreResult<std::optional<pb::SessionDetail>> session(store::SharedStore& shared,
                                                      const std::string& id, const Clock& now,
                                                      KeptFigures* kept) {
  auto row =
      shared.with([&](store::Store& s) { return history::session_detail(s, id, now(), kept); });
  if (!row.ok()) return util::err(row.error());
  if (!*row) return std::optional<pb::SessionDetail>{};
  return std::optional<pb::SessionDetail>(session_detail_to_proto(**row));
}

StoreResult<pb::Report> report(store::SharedStore& shared, uint64_t window_ms, const Clock& now) {
  return shared.with([&](store::Store& s) { return history::build_report(s, window_ms, now()); });
}

StoreResult<std::optional<std::string>> set_realtime_session(store::SharedStore& shared,
                                                             const pb::RealtimeSessionActivity& activity,
                                                             const std::optional<pb::NetworkContext>& network,
                                                             const Clock& now, uint32_t pid) {
  return shared.with(
      [&](store::Store& s) { return history::set_realtime_session(s, activity, network, now(), pid); });
}

StoreResult<std::optional<std::string>> mark_lag(store::SharedStore& shared, const std::string& note,
                                                 const Clock& now) {
  return shared.with([&](store::Store& s) { return history::mark_lag(s, note, now()); });
}

}  // namespace zr::history
