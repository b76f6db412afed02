/*
 * Reads stored incidents from SQLite and joins one of them with the measurements around it. The
 * two list queries go through run_incident_query, which puts a caller's FROM clause behind a fixed
 * column list; the span query runs its own statement because it builds a smaller row.
 * incident_detail finds the incident first and then derives three sample windows from its start
 * and end. A failed incident query is returned as an error, while a failed sample read just leaves
 * its window empty.
 */
#include "history/incidents.h"

#include <algorithm>
#include <limits>
#include <string>

#include "store/measurements.h"
#include "store/rows.h"
#include "store/store.h"

namespace zr::history {

using namespace store;

namespace {

constexpr uint64_t kContextMs = 30'000;

// The times go in through ?1 and ?2 and not into `tail`, so the SQL text stays the same between
// calls and the cached statement can serve again.
StoreResult<std::vector<IncidentRow>> run_incident_query(Store& store, const std::string& tail,
                                                         const char* label, int64_t p1,
                                                         int64_t p2) {
  // Prepared once: a session list used to spend a third of its time
  // preparing these.
  auto stmt = store.db().cached(std::string(kIncidentSelect) + tail);
  if (!stmt.ok()) return util::err(stmt.error());
  Stmt& s = **stmt;
  s.bind_int(1, p1).bind_int(2, p2);
  auto rows = collect_rows<IncidentRow>(s, label, row_to_incident);
  // The statement outlives this call in the cache; left unreset after a failed read, it could hold
  // SQLite's read transaction open.
  s.reset();
  return rows;
}

// Both ends are inclusive: for 1000..2000, an incident over 0..1000 matches and one starting at
// 2001 does not. An open one has no end_ts and borrows ?2.
constexpr const char* kOverlapping = "FROM incidents WHERE COALESCE(end_ts, ?2) >= ?1 AND start_ts <= ?2 ";

// A sample window whose read failed is answered empty, without a message.
std::vector<model::Measurement> samples_or_empty(Store& store, uint64_t from, uint64_t to) {
  auto r = measurements_between(store, from, to);
  if (!r.ok()) return {};
  return std::move(r).value();
}

// The same with the time each sample stands for.
std::vector<WeightedSample> weighted_or_empty(Store& store, uint64_t from, uint64_t to) {
  auto r = weighted_between(store, from, to);
  if (!r.ok()) return {};
  return std::move(r).value();
}

}  // namespace

int64_t sql_time(uint64_t ms) {
  // SQLite integers are signed, so a plain cast of a larger value would turn it into a negative
  // time.
  constexpr auto max = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  return static_cast<int64_t>(ms > max ? max : ms);
}

uint64_t wire_time(int64_t ms) { return ms > 0 ? static_cast<uint64_t>(ms) : 0; }

StoreResult<std::vector<IncidentRow>> recent_incidents(Store& store, uint64_t window_ms, uint64_t now_ms) {
  const uint64_t cutoff = window_start(now_ms, window_ms);
  return run_incident_query(
      store,
      "FROM incidents WHERE start_ts >= ?1 AND start_ts <= ?2 ORDER BY start_ts DESC LIMIT " +
          std::to_string(kMaxListedIncidents),
      "incident", sql_time(cutoff), sql_time(now_ms));
}

StoreResult<std::optional<IncidentDetailRow>> incident_detail(Store& store, const std::string& id,
                                                              uint64_t now_ms) {
  auto stmt = store.db().prepare(std::string(kIncidentSelect) + "FROM incidents WHERE id = ?1");
  if (!stmt.ok()) return util::err(stmt.error());
  stmt->bind_text(1, id);
  auto rows = collect_rows<IncidentRow>(*stmt, "incident", row_to_incident);
  if (!rows.ok()) return util::err(rows.error());
  // A row that does not decode was already dropped with a log line, so it is answered like an
  // unknown id.
  if (rows->empty()) return std::optional<IncidentDetailRow>{};

  IncidentDetailRow out;
  out.incident = std::move(rows->back());
  const uint64_t start = wire_time(out.incident.start_ts);
  const uint64_t end = out.incident.end_ts ? wire_time(*out.incident.end_ts) : now_ms;
  const auto upto_now = [&](uint64_t t) { return std::min(t, now_ms); };
  // Times are unsigned: for a start of 5000, subtracting 30000 would wrap to a huge value, so the
  // window begins at 0.
  out.before =
      samples_or_empty(store, start > kContextMs ? start - kContextMs : 0, upto_now(start));
  auto during = weighted_or_empty(store, start, upto_now(end));
  if (during.size() > kMaxDuringPoints) {
    // The run length is rounded up so the result fits the limit: 20,001 samples give runs of 2 and
    // 10,001 points, where rounding down would give 1 and shorten nothing.
    out.during =
        downsample_measurements(during, (during.size() + kMaxDuringPoints - 1) / kMaxDuringPoints);
  } else {
    out.during.reserve(during.size());
    for (const WeightedSample& s : during) out.during.push_back(s.m);
  }
  if (out.incident.end_ts && end <= now_ms)
    out.after = samples_or_empty(store, end, upto_now(end + kContextMs));
  return std::optional<IncidentDetailRow>(std::move(out));
}

StoreResult<std::vector<IncidentRow>> incidents_overlapping(Store& store, uint64_t from_ms, uint64_t to_ms) {
  // Sorting newest first makes LIMIT cut the oldest incidents; the reversal below then restores
  // time order.
  auto newest = run_incident_query(store,
                                   std::string(kOverlapping) + "ORDER BY start_ts DESC LIMIT " +
                                       std::to_string(kMaxListedIncidents),
                                   "session incident", sql_time(from_ms), sql_time(to_ms));
  if (newest.ok()) std::reverse(newest->begin(), newest->end());
  return newest;
}

StoreResult<std::vector<IncidentSpan>> incident_spans_overlapping(Store& store, uint64_t from_ms, uint64_t to_ms) {
  // Selects the full column list although three fields are kept, because row_to_incident decodes
  // whole rows.
  auto stmt = store.db().cached(std::string(kIncidentSelect) + kOverlapping + "ORDER BY start_ts DESC");
  if (!stmt.ok()) return util::err(stmt.error());
  Stmt& s = **stmt;
  s.bind_int(1, sql_time(from_ms)).bind_int(2, sql_time(to_ms));
  auto rows = collect_rows<IncidentSpan>(s, "session incident", [](const Stmt& row) -> StoreResult<IncidentSpan> {
    auto r = row_to_incident(row);
    if (!r.ok()) return util::err(r.error());
    return IncidentSpan{r->start_ts, r->end_ts, r->verdict_culprit};
  });
  s.reset();
  return rows;
}

}  // namespace zr::history
