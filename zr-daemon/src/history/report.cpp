#include "history/report.h"

#include <algorithm>
#include <compare>
#include <cmath>
#include <string>

#include "history/incidents.h"
#include "store/measurements.h"
#include "store/rows.h"
#include "store/store.h"

namespace store {

namespace pb = korvanelle::v1;

namespace {

constexpr const char* kIncidentSql =
    "SELECT COUNT(*), COALESCE(SUM(MIN(COALESCE(end_ts, ?2), ?2) - MAX(start_ts, ?1)), 0) "
    "FROM incidents WHERE COALESCE(end_ts, ?2) >= ?1 AND start_ts <= ?2";

constexpr const char* kTrendSql =
    "SELECT (ts / 3600000) * 3600000 AS hour, AVG(latency_ms), AVG(loss_pct), COUNT(*) FROM ( "
    "SELECT ts, latency_ms, loss_pct FROM measurements WHERE ts >= ?1 UNION ALL "
    "SELECT ts, latency_ms, loss_pct FROM measurements_1m WHERE ts >= ?1 ) GROUP BY hour ORDER BY hour ASC";

constexpr const char* kNetworkSql =
    "SELECT COALESCE(net_name, ''), COALESCE(net_kind, 0), COUNT(*), AVG(latency_ms), AVG(loss_pct) "
    "FROM measurements WHERE ts >= ?1 GROUP BY net_name, net_kind ORDER BY COUNT(*) DESC";

constexpr const char* kIncidentsPerNetworkSql =
    "SELECT COALESCE(net_name, ''), COUNT(*) FROM incidents "
    "WHERE COALESCE(end_ts, ?2) >= ?1 AND start_ts <= ?2 GROUP BY net_name";

struct Totals {
  double rows = 0, latency = 0, loss = 0;
};

// Steps `stmt` to the end; `read(stmt)` returns false for a row it could not
// read, which is skipped without a message. A stepping error ends the list.
template <typename Read>
void walk_silently(Stmt& stmt, Read read) {
  for (;;) {
    auto stepped = stmt.step();
    if (!stepped.ok() || !*stepped) return;
    read(static_cast<const Stmt&>(stmt));
  }
}

struct NetworkIncidents {
  std::string name;
  int64_t count = 0;
};

StoreResult<NetworkIncidents> row_to_network_incidents(const Stmt& s) {
  auto name = s.get_text(0);
  if (!name.ok()) return util::err(name.error());
  auto count = s.get_i64(1);
  if (!count.ok()) return util::err(count.error());
  return NetworkIncidents{std::move(name).value(), *count};
}

}  // namespace

float uptime_pct(uint64_t down_ms, uint64_t window_ms) {
  if (window_ms == 0) return 100.0f;
  double pct = (1.0 - static_cast<double>(down_ms) / static_cast<double>(window_ms)) * 100.0;
  pct = std::clamp(pct, 0.0, 100.0);
  return static_cast<float>(pct);
}

void pick_worst_hour(pb::Report& report) {
  const pb::ReportHourPoint* worst = nullptr;
  for (const auto& p : report.trend()) {
    // Total order of floats; `>=` lets the later hour win a tie.
    if (worst == nullptr || std::strong_order(p.avg_loss_pct(), worst->avg_loss_pct()) >= 0) worst = &p;
  }
  if (worst != nullptr && worst->avg_loss_pct() > 0.0f) {
    report.set_worst_hour_start_ts(worst->hour_start_ts());
    report.set_worst_hour_loss_pct(worst->avg_loss_pct());
  } else {
    report.clear_worst_hour_start_ts();
    report.set_worst_hour_loss_pct(0.0f);
  }
}

StoreResult<pb::Report> build_report(Store& store, uint64_t window_ms, uint64_t now_ms) {
  pb::Report report;
  const uint64_t to = now_ms;
  const uint64_t from = window_start(now_ms, window_ms);
  report.set_from_ts(from);
  report.set_to_ts(to);

  // Incidents: count and time inside the window.
  {
    auto stmt = store.db().prepare(kIncidentSql);
    if (!stmt.ok()) return util::err(stmt.error());
    stmt->bind_int(1, sql_time(from)).bind_int(2, sql_time(to));
    if (stmt->bind_error()) return util::err(*stmt->bind_error());
    auto stepped = stmt->step();
    if (!stepped.ok()) return util::err(stepped.error());
    if (!*stepped) return util::err(StoreError::sqlite(21 /* SQLITE_MISUSE */, "incident totals returned no row"));
    auto count = stmt->get_u32(0);
    if (!count.ok()) return util::err(count.error());
    auto sum = stmt->get_i64(1);
    if (!sum.ok()) return util::err(sum.error());
    const uint64_t down = *sum > 0 ? static_cast<uint64_t>(*sum) : 0;
    report.set_incident_count(*count);
    report.set_incident_minutes(static_cast<uint32_t>(down / 60'000));
    report.set_uptime_pct(uptime_pct(down, window_ms));
  }

  // Hourly trend and the averages weighted by rows per hour.
  Totals totals;
  {
    auto stmt = store.db().prepare(kTrendSql);
    if (!stmt.ok()) return util::err(stmt.error());
    stmt->bind_int(1, sql_time(from));
    if (stmt->bind_error()) return util::err(*stmt->bind_error());
    walk_silently(*stmt, [&](const Stmt& s) {
      auto hour = s.get_i64(0);
      auto lat = s.get_f64(1);
      auto loss = s.get_f64(2);
      auto count = s.get_i64(3);
      if (!hour.ok() || !lat.ok() || !loss.ok() || !count.ok()) return;
      auto* p = report.add_trend();
      p->set_hour_start_ts(wire_time(*hour));
      p->set_avg_latency_ms(static_cast<float>(*lat));
      p->set_avg_loss_pct(static_cast<float>(*loss));
      totals.rows += static_cast<double>(*count);
      totals.latency += static_cast<double>(*count) * *lat;
      totals.loss += static_cast<double>(*count) * *loss;
    });
  }
  if (totals.rows >= 1) {
    report.set_avg_latency_ms(static_cast<float>(totals.latency / totals.rows));
    report.set_avg_loss_pct(static_cast<float>(totals.loss / totals.rows));
  }
  pick_worst_hour(report);

  // One row per network name and kind, from raw samples only.
  {
    auto stmt = store.db().prepare(kNetworkSql);
    if (!stmt.ok()) return util::err(stmt.error());
    stmt->bind_int(1, sql_time(from));
    if (stmt->bind_error()) return util::err(*stmt->bind_error());
    walk_silently(*stmt, [&](const Stmt& s) {
      auto name = s.get_text(0);
      auto kind = s.get_i32(1);
      auto count = s.get_i64(2);
      auto lat = s.get_f64(3);
      auto loss = s.get_f64(4);
      if (!name.ok() || !kind.ok() || !count.ok() || !lat.ok() || !loss.ok()) return;
      auto* row = report.add_networks();
      row->set_name(std::move(name).value());
      row->set_kind(static_cast<pb::InterfaceKind>(*kind));
      row->set_sample_count(static_cast<uint32_t>(static_cast<uint64_t>(*count)));
      row->set_avg_latency_ms(static_cast<float>(*lat));
      row->set_avg_loss_pct(static_cast<float>(*loss));
      row->set_incident_count(0);
    });
  }

  // Incidents per network name, matched byte for byte.
  {
    auto stmt = store.db().prepare(kIncidentsPerNetworkSql);
    if (!stmt.ok()) return util::err(stmt.error());
    stmt->bind_int(1, sql_time(from)).bind_int(2, sql_time(to));
    auto pairs = collect_rows<NetworkIncidents>(*stmt, "incident-count", row_to_network_incidents);
    if (!pairs.ok()) return util::err(pairs.error());
    for (const auto& pair : *pairs) {
      for (auto& row : *report.mutable_networks()) {
        if (row.name() == pair.name) row.set_incident_count(static_cast<uint32_t>(static_cast<uint64_t>(pair.count)));
      }
    }
  }
  return report;
}

}  // namespace store
