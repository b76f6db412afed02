#include "history/report.h"

#include <algorithm>
#include <compare>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "history/incidents.h"
#include "store/measurements.h"
#include "store/rows.h"
#include "store/store.h"

namespace store {

namespace pb = korvanelle::v1;

namespace {

constexpr int64_t kHourMs = 3'600'000;

constexpr const char* kIncidentSql =
    "SELECT COUNT(*), COALESCE(SUM(MIN(COALESCE(end_ts, ?2), ?2) - MAX(start_ts, ?1)), 0) "
    "FROM incidents WHERE COALESCE(end_ts, ?2) >= ?1 AND start_ts <= ?2";

}  // namespace

// Trend and networks come from one pass over the raw samples, grouped by
// hour and network in the order of idx_measurements_hour_net, so SQLite
// walks that covering index instead of sorting a day of samples twice (the
// plain GROUP BY statements took close to a second at 10 samples a second).
// The hour condition only lets SQLite start the walk at the first hour; the
// time condition is the window.
const char* const kReportRawGroupsSql =
    "SELECT (ts / 3600000) * 3600000 AS hour, net_name, net_kind, COUNT(*), SUM(latency_ms), SUM(loss_pct) "
    "FROM measurements WHERE (ts / 3600000) * 3600000 >= ?2 AND ts >= ?1 GROUP BY hour, net_name, net_kind";

namespace {

// Minute rows carry no network; they count in the trend only.
constexpr const char* kMinuteGroupsSql =
    "SELECT (ts / 3600000) * 3600000 AS hour, COUNT(*), SUM(latency_ms), SUM(loss_pct) "
    "FROM measurements_1m WHERE ts >= ?1 GROUP BY hour";

constexpr const char* kIncidentsPerNetworkSql =
    "SELECT COALESCE(net_name, ''), COUNT(*) FROM incidents "
    "WHERE COALESCE(end_ts, ?2) >= ?1 AND start_ts <= ?2 GROUP BY net_name";

// Row count and sums of one group; the averages are sum / count, as AVG().
struct Sums {
  int64_t rows = 0;
  double latency = 0, loss = 0;
  void add(const Sums& o) {
    rows += o.rows;
    latency += o.latency;
    loss += o.loss;
  }
};

// Reads count, latency sum and loss sum from columns `col`.. of a grouped row.
bool read_sums(const Stmt& s, int col, Sums& out) {
  auto count = s.get_i64(col);
  auto latency = s.get_f64(col + 1);
  auto loss = s.get_f64(col + 2);
  if (!count.ok() || !latency.ok() || !loss.ok()) return false;
  out = Sums{*count, *latency, *loss};
  return true;
}

// A network as stored: NULL and "" are different groups (both shown as "").
struct NetworkKey {
  std::optional<std::string> name;
  std::optional<int32_t> kind;
  auto operator<=>(const NetworkKey&) const = default;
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

  // Hourly trend (raw and minute rows pooled, each row weighing one) and
  // one row per network name and kind (raw rows only).
  std::map<int64_t, Sums> hours;
  std::map<NetworkKey, Sums> networks;
  std::vector<NetworkKey> network_order;  // first-seen order, kept among equal counts
  {
    auto stmt = store.db().prepare(kReportRawGroupsSql);
    if (!stmt.ok()) return util::err(stmt.error());
    const int64_t first_hour = sql_time(from) / kHourMs * kHourMs;
    stmt->bind_int(1, sql_time(from)).bind_int(2, first_hour);
    if (stmt->bind_error()) return util::err(*stmt->bind_error());
    walk_silently(*stmt, [&](const Stmt& s) {
      auto hour = s.get_i64(0);
      Sums sums;
      if (!hour.ok() || !read_sums(s, 3, sums)) return;
      hours[*hour].add(sums);
      // A name or kind that does not read leaves the group out of the
      // networks only; its samples still count in their hour.
      NetworkKey key;
      if (!s.is_null(1)) {
        auto name = s.get_text(1);
        if (!name.ok()) return;
        key.name = std::move(name).value();
      }
      if (!s.is_null(2)) {
        auto kind = s.get_i32(2);
        if (!kind.ok()) return;
        key.kind = *kind;
      }
      auto [it, added] = networks.try_emplace(key);
      if (added) network_order.push_back(key);
      it->second.add(sums);
    });
  }
  {
    auto stmt = store.db().prepare(kMinuteGroupsSql);
    if (!stmt.ok()) return util::err(stmt.error());
    stmt->bind_int(1, sql_time(from));
    if (stmt->bind_error()) return util::err(*stmt->bind_error());
    walk_silently(*stmt, [&](const Stmt& s) {
      auto hour = s.get_i64(0);
      Sums sums;
      if (!hour.ok() || !read_sums(s, 1, sums)) return;
      hours[*hour].add(sums);
    });
  }

  Sums total;
  for (const auto& [hour, sums] : hours) {
    if (sums.rows <= 0) continue;
    auto* p = report.add_trend();
    p->set_hour_start_ts(wire_time(hour));
    p->set_avg_latency_ms(static_cast<float>(sums.latency / static_cast<double>(sums.rows)));
    p->set_avg_loss_pct(static_cast<float>(sums.loss / static_cast<double>(sums.rows)));
    total.add(sums);
  }
  if (total.rows >= 1) {
    report.set_avg_latency_ms(static_cast<float>(total.latency / static_cast<double>(total.rows)));
    report.set_avg_loss_pct(static_cast<float>(total.loss / static_cast<double>(total.rows)));
  }
  pick_worst_hour(report);

  // Most samples first.
  std::stable_sort(network_order.begin(), network_order.end(), [&](const NetworkKey& a, const NetworkKey& b) {
    return networks[a].rows > networks[b].rows;
  });
  if (network_order.size() > kMaxReportNetworks) network_order.resize(kMaxReportNetworks);
  for (const auto& key : network_order) {
    const Sums& sums = networks[key];
    auto* row = report.add_networks();
    row->set_name(key.name.value_or(""));
    row->set_kind(static_cast<pb::InterfaceKind>(key.kind.value_or(0)));
    row->set_sample_count(static_cast<uint32_t>(static_cast<uint64_t>(sums.rows)));
    row->set_avg_latency_ms(static_cast<float>(sums.latency / static_cast<double>(sums.rows)));
    row->set_avg_loss_pct(static_cast<float>(sums.loss / static_cast<double>(sums.rows)));
    row->set_incident_count(0);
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
