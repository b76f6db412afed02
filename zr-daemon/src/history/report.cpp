/*
 * Builds the report for one time window: incident totals, uptime, an hourly trend, the worst hour
 * and a table of networks. One grouped read of the samples feeds both the hourly sums and the
 * network sums, and the overall averages come from the hourly ones. The order matters: the trend
 * must be filled before the worst hour is picked, and the network rows must exist before incident
 * counts are put into them. A query that fails ends the whole report with its error.
 */
#include "history/report.h"

#include <algorithm>
#include <compare>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "history/incidents.h"
#include "store/measurements.h"
#include "store/rows.h"
#include "store/sample_sums.h"
#include "store/store.h"

namespace zr::history {

using namespace store;

namespace pb = korvanelle::v1;

namespace {

constexpr int64_t kHourMs = 3'600'000;

constexpr const char* kIncidentSql =
    "SELECT COUNT(*), COALESCE(SUM(MIN(COALESCE(end_ts, ?2), ?2) - MAX(start_ts, ?1)), 0) "
    "FROM incidents WHERE COALESCE(end_ts, ?2) >= ?1 AND start_ts <= ?2";

// A network as stored: NULL and "" are different groups (both shown as "").
struct NetworkKey {
  std::optional<std::string> name;
  std::optional<int32_t> kind;
  // Gives std::map its ordering. An absent name or kind sorts before a present one.
  auto operator<=>(const NetworkKey&) const = default;
};

constexpr const char* kIncidentsPerNetworkSql =
    "SELECT COALESCE(net_name, ''), COUNT(*) FROM incidents "
    "WHERE COALESCE(end_ts, ?2) >= ?1 AND start_ts <= ?2 GROUP BY net_name";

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
  // An empty window counts as fully up, which also avoids dividing by zero.
  if (window_ms == 0) return 100.0f;
  double pct = (1.0 - static_cast<double>(down_ms) / static_cast<double>(window_ms)) * 100.0;
  // Time is summed per incident, so incidents that overlap can add up to more than the window; the
  // clamp turns that into 0. Normally 90,000 ms down in an hour gives 97.5.
  pct = std::clamp(pct, 0.0, 100.0);
  return static_cast<float>(pct);
}

void pick_worst_hour(pb::Report& report) {
  // Points into the report's own trend. That holds because the code below sets plain fields and
  // leaves the trend alone.
  const pb::ReportHourPoint* worst = nullptr;
  for (const auto& p : report.trend()) {
    // Total order of floats; `>=` lets the later hour win a tie.
    if (worst == nullptr || std::strong_order(p.avg_loss_pct(), worst->avg_loss_pct()) >= 0) worst = &p;
  }
  // A window without loss has no worst hour. The start is cleared so that a value set earlier does
  // not remain.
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
    // An aggregate without GROUP BY gives one row even for an empty table, so a missing row is
    // treated as an error and not as zero incidents.
    if (!*stepped) return util::err(StoreError::sqlite(21 /* SQLITE_MISUSE */, "incident totals returned no row"));
    auto count = stmt->get_u32(0);
    if (!count.ok()) return util::err(count.error());
    auto sum = stmt->get_i64(1);
    if (!sum.ok()) return util::err(sum.error());
    // A row whose end lies before its start can push the sum below zero, and casting that to
    // unsigned would give an enormous downtime.
    const uint64_t down = *sum > 0 ? static_cast<uint64_t>(*sum) : 0;
    report.set_incident_count(*count);
    // Whole minutes, rounded down: 119,999 ms counts as 1.
    report.set_incident_minutes(static_cast<uint32_t>(down / 60'000));
    report.set_uptime_pct(uptime_pct(down, window_ms));
  }

  // Hourly trend (raw samples and minute rows, each weighing the time it
  // stands for) and one row per network name and kind (raw samples only).
  auto groups = sums_by(store.db(), sql_time(from), sql_time(to), 0, kHourMs, true);
  if (!groups.ok()) return util::err(groups.error());
  std::map<int64_t, SampleSums> hours;
  std::map<NetworkKey, SampleSums> networks;
  for (const SumsGroup& g : *groups) {
    // The group is the hour's number since the epoch, so 2 becomes 7,200,000. Several groups can
    // share an hour, one for each source or network, so their sums are added up.
    hours[g.group * kHourMs].add(g.sums);
    // A name or kind that does not read leaves its samples out of the
    // networks only; they still count in their hour.
    if (g.source == 1) networks[NetworkKey{g.net_name, g.net_kind}].add(g.sums);
  }

  SampleSums total;
  for (const auto& [hour, sums] : hours) {
    // An hour without samples gets no point, since there is nothing to average.
    if (sums.samples <= 0) continue;
    auto* p = report.add_trend();
    p->set_hour_start_ts(wire_time(hour));
    p->set_avg_latency_ms(sums.avg_latency());
    p->set_avg_loss_pct(sums.avg_loss());
    // Adding sums instead of averaging the hourly averages lets an hour with more measured time
    // weigh more.
    total.add(sums);
  }
  report.set_avg_latency_ms(total.avg_latency());
  report.set_avg_loss_pct(total.avg_loss());
  pick_worst_hour(report);

  // Most samples first; among equals, in the order of name and kind.
  std::vector<std::pair<NetworkKey, SampleSums>> order(networks.begin(), networks.end());
  // The copy from the map is already in name and kind order; a plain std::sort could mix up equal
  // counts.
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    return a.second.samples > b.second.samples;
  });
  // Cutting after the sort drops the networks with the fewest samples.
  if (order.size() > kMaxReportNetworks) order.resize(kMaxReportNetworks);
  for (const auto& [key, sums] : order) {
    auto* row = report.add_networks();
    row->set_name(key.name.value_or(""));
    row->set_kind(static_cast<pb::InterfaceKind>(key.kind.value_or(0)));
    row->set_sample_count(static_cast<uint32_t>(static_cast<uint64_t>(sums.samples)));
    row->set_avg_latency_ms(sums.avg_latency());
    row->set_avg_loss_pct(sums.avg_loss());
    // Stays 0 for a name that no incident carries.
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

}  // namespace zr::history
