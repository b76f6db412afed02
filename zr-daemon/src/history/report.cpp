#include "history/report.h"

#include <algorithm>
#include <compare>
#include <limits>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "history/incidents.h"
#include "store/measurements.h"
#include "store/rows.h"
#include "store/store.h"

namespace zr::history {

using namespace store;

namespace pb = korvanelle::v1;

namespace {

constexpr int64_t kHourMs = 3'600'000;

constexpr const char* kIncidentSql =
    "SELECT COUNT(*), COALESCE(SUM(MIN(COALESCE(end_ts, ?2), ?2) - MAX(start_ts, ?1)), 0) "
    "FROM incidents WHERE COALESCE(end_ts, ?2) >= ?1 AND start_ts <= ?2";

}  // namespace

// Trend and networks come from the raw samples grouped by hour and network,
// read hour by hour: an hour whose samples did not change since the last
// report is not read again (a day of raw samples is most of a report's
// time; only the current hour and a window's partial first hour change
// between two reports). One hour is a range of the time index, which
// covers the network columns too, so the read never touches the table and
// sorts only that hour's samples into their networks.
const char* const kReportHourGroupsSql =
    "SELECT ?2 AS hour, net_name, net_kind, COUNT(*), TOTAL(latency_ms), "
    "SUM(loss_pct), COUNT(CASE WHEN latency_ms > 0 THEN 1 END) "
    "FROM measurements WHERE ts >= MAX(?1, ?2) AND ts < ?2 + 3600000 GROUP BY net_name, net_kind";

namespace {

// The first raw sample at or after ?1: where the next hour with samples is.
constexpr const char* kNextSampleSql = "SELECT MIN(ts) FROM measurements WHERE ts >= ?1";

// The latest raw sample of the hour starting at ?1.
constexpr const char* kHourLatestSql = "SELECT MAX(ts) FROM measurements WHERE ts >= ?1 AND ts < ?1 + 3600000";

}  // namespace

namespace {

// Minute rows carry no network; they count in the trend only.
constexpr const char* kMinuteGroupsSql =
    "SELECT (ts / 3600000) * 3600000 AS hour, COUNT(*), TOTAL(latency_ms), "
    "SUM(loss_pct), COUNT(CASE WHEN latency_ms > 0 THEN 1 END) "
    "FROM measurements_1m WHERE ts >= ?1 GROUP BY hour";

// The minute rows of one hour (?2, a multiple of an hour) from ?1 on: a
// range of the primary key, summed as it is walked.
constexpr const char* kMinuteHourSql =
    "SELECT COUNT(*), TOTAL(latency_ms), SUM(loss_pct), COUNT(CASE WHEN latency_ms > 0 THEN 1 END) "
    "FROM measurements_1m WHERE ts >= MAX(?1, ?2) AND ts < ?2 + 3600000";

// Past this many hours a report reads its minute rows in one statement
// instead: longer than any retention window.
constexpr int64_t kMaxMinuteHours = 24 * 400;
// The minute hours kept: the longest retention window, 168 hours, and the
// hour a window's start cuts.
constexpr int64_t kKeptMinuteHours = 169;

constexpr const char* kIncidentsPerNetworkSql =
    "SELECT COALESCE(net_name, ''), COUNT(*) FROM incidents "
    "WHERE COALESCE(end_ts, ?2) >= ?1 AND start_ts <= ?2 GROUP BY net_name";

// Row count and sums of one group. A stored latency of 0 is a sample (or a
// minute) without a reply: the latency sums and averages take only the
// `replied` rows, so a cut does not pull the average down; the loss
// averages over every row.
struct Sums {
  int64_t rows = 0;
  double latency = 0, loss = 0;
  int64_t replied = 0;
  void add(const Sums& o) {
    rows += o.rows;
    latency += o.latency;
    loss += o.loss;
    replied += o.replied;
  }
  // 0 when no row had a reply: the views show no figure for it.
  float avg_latency() const {
    return replied > 0 ? static_cast<float>(latency / static_cast<double>(replied)) : 0.0f;
  }
  float avg_loss() const { return static_cast<float>(loss / static_cast<double>(rows)); }
};

// Reads count, latency sum, loss sum and the count of rows with a reply
// from columns `col`.. of a grouped row.
bool read_sums(const Stmt& s, int col, Sums& out) {
  auto count = s.get_i64(col);
  auto latency = s.get_f64(col + 1);
  auto loss = s.get_f64(col + 2);
  auto replied = s.get_i64(col + 3);
  if (!count.ok() || !latency.ok() || !loss.ok() || !replied.ok()) return false;
  out = Sums{*count, *latency, *loss, *replied};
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

// One row of the raw groups as read: its hour and sums, and its network
// unless the name or kind did not read.
struct GroupRow {
  int64_t hour = 0;
  Sums sums;
  std::optional<NetworkKey> key;
};

struct HourGroups {
  SampleVersions::Stamp stamp;
  std::vector<GroupRow> rows;
  // Where the hour stood when read, when the hook can tell appends after
  // it from changes: the live hour then reads only the samples added since.
  std::optional<SampleVersions::Mark> mark;
};

// The groups of whole hours, kept between reports (Store::memo).
struct ReportHourMemo {
  std::map<int64_t, HourGroups> hours;
};

// The minute rows' sums of whole hours, kept between reports
// (Store::memo), empty hours included: the six days of minute averages in
// a week's report are otherwise read again and sorted into hours at every
// report, half its time, and all of their pages read back from the file
// after the service gave its memory back. Hours older than the longest
// window are not kept.
struct MinuteHour {
  SampleVersions::Stamp stamp;
  Sums sums;  // rows 0: no minute row
};
struct ReportMinuteMemo {
  std::map<int64_t, MinuteHour> hours;
};

// Reads the groups of `stmt` (kReportHourGroupsSql) into `out`; rows whose hour
// or sums do not read are passed over.
void read_groups(Stmt& stmt, std::vector<GroupRow>& out) {
  walk_silently(stmt, [&](const Stmt& s) {
    auto hour = s.get_i64(0);
    GroupRow g;
    if (!hour.ok() || !read_sums(s, 3, g.sums)) return;
    g.hour = *hour;
    NetworkKey key;
    bool readable = true;
    if (!s.is_null(1)) {
      auto name = s.get_text(1);
      if (name.ok()) key.name = std::move(name).value();
      readable = readable && name.ok();
    }
    if (readable && !s.is_null(2)) {
      auto kind = s.get_i32(2);
      if (kind.ok()) key.kind = *kind;
      readable = readable && kind.ok();
    }
    if (readable) g.key = std::move(key);
    out.push_back(std::move(g));
  });
}

// Adds groups read after a kept hour's rows to them: the sums of a network
// already there grow, a new network takes the place the hour's GROUP BY
// gives it (by name, then kind). A row whose network did not read stays
// a row of its own; it counts in the trend only.
void merge_groups(std::vector<GroupRow>& kept, std::vector<GroupRow>&& added) {
  for (GroupRow& g : added) {
    if (!g.key) {
      kept.push_back(std::move(g));
      continue;
    }
    auto same = std::find_if(kept.begin(), kept.end(), [&](const GroupRow& k) { return k.key == g.key; });
    if (same != kept.end()) {
      same->sums.add(g.sums);
      continue;
    }
    auto after = std::find_if(kept.begin(), kept.end(), [&](const GroupRow& k) { return k.key && *g.key < *k.key; });
    kept.insert(after, std::move(g));
  }
}

// Where the hour starting at `hour` stands now, for its kept groups.
std::optional<SampleVersions::Mark> mark_of(Stmt& latest, const SampleVersions& versions, int64_t hour) {
  latest.reset();
  latest.bind_int(1, hour);
  if (latest.bind_error()) return std::nullopt;
  auto row = latest.step();
  if (!row.ok() || !*row || latest.is_null(0)) return std::nullopt;
  auto ts = latest.get_i64(0);
  if (!ts.ok()) return std::nullopt;
  return versions.mark(hour, *ts);
}

// The groups of raw samples at or after `from`, by hour, then network name
// and kind: whole hours from the memo while their samples are unchanged,
// or with only the samples appended since read, the rest read afresh.
StoreResult<std::vector<GroupRow>> raw_groups(Store& store, int64_t from) {
  auto next = store.db().prepare(kNextSampleSql);
  if (!next.ok()) return util::err(next.error());
  auto groups = store.db().prepare(kReportHourGroupsSql);
  if (!groups.ok()) return util::err(groups.error());
  auto latest = store.db().prepare(kHourLatestSql);
  if (!latest.ok()) return util::err(latest.error());
  auto& memo = store.memo<ReportHourMemo>();
  if (!store.samples_unchanged_elsewhere()) memo.hours.clear();
  const SampleVersions& versions = store.sample_versions();
  std::erase_if(memo.hours, [&](const auto& e) { return e.second.stamp.all != versions.stamp(0).all; });

  std::vector<GroupRow> out;
  for (int64_t at = from;;) {
    next->reset();
    next->bind_int(1, at);
    if (next->bind_error()) return util::err(*next->bind_error());
    auto row = next->step();
    if (!row.ok() || !*row || next->is_null(0)) break;
    auto ts = next->get_i64(0);
    if (!ts.ok()) break;
    const int64_t hour = *ts / kHourMs * kHourMs;
    const bool whole = hour >= from;
    const SampleVersions::Stamp stamp = versions.stamp(hour);
    auto kept = memo.hours.find(hour);
    if (whole && kept != memo.hours.end() && kept->second.stamp == stamp) {
      out.insert(out.end(), kept->second.rows.begin(), kept->second.rows.end());
    } else if (whole && kept != memo.hours.end() && kept->second.mark &&
               versions.only_appended_since(hour, *kept->second.mark)) {
      HourGroups& h = kept->second;
      groups->reset();
      groups->bind_int(1, h.mark->until + 1).bind_int(2, hour);
      if (groups->bind_error()) return util::err(*groups->bind_error());
      std::vector<GroupRow> added;
      read_groups(*groups, added);
      merge_groups(h.rows, std::move(added));
      h.stamp = stamp;
      h.mark = mark_of(*latest, versions, hour);
      out.insert(out.end(), h.rows.begin(), h.rows.end());
    } else {
      groups->reset();
      groups->bind_int(1, from).bind_int(2, hour);
      if (groups->bind_error()) return util::err(*groups->bind_error());
      std::vector<GroupRow> rows;
      read_groups(*groups, rows);
      out.insert(out.end(), rows.begin(), rows.end());
      if (whole) memo.hours[hour] = HourGroups{stamp, std::move(rows), mark_of(*latest, versions, hour)};
    }
    if (hour > std::numeric_limits<int64_t>::max() - kHourMs) break;
    at = hour + kHourMs;
  }
  return out;
}

// The sums of the minute rows of the hour starting at `hour` from `from`
// on; nothing when the row does not read.
std::optional<Sums> read_minute_hour(Stmt& stmt, int64_t from, int64_t hour) {
  stmt.reset();
  stmt.bind_int(1, from).bind_int(2, hour);
  if (stmt.bind_error()) return std::nullopt;
  auto row = stmt.step();
  if (!row.ok() || !*row) return std::nullopt;
  auto count = stmt.get_i64(0);
  if (!count.ok()) return std::nullopt;
  if (*count == 0) return Sums{};
  Sums sums;
  if (!read_sums(stmt, 0, sums)) return std::nullopt;
  return sums;
}

// Adds the minute rows at or after `from` to `hours`, by hour: whole hours
// from the memo while their samples are unchanged, the rest read afresh; the
// rows after the hour of `to` (a clock set back since they were written)
// too, never kept.
StoreResult<void> add_minute_hours(Store& store, int64_t from, int64_t to, std::map<int64_t, Sums>& hours) {
  auto add_grouped = [&](int64_t since) -> StoreResult<void> {
    auto stmt = store.db().prepare(kMinuteGroupsSql);
    if (!stmt.ok()) return util::err(stmt.error());
    stmt->bind_int(1, since);
    if (stmt->bind_error()) return util::err(*stmt->bind_error());
    walk_silently(*stmt, [&](const Stmt& s) {
      auto hour = s.get_i64(0);
      Sums sums;
      if (!hour.ok() || !read_sums(s, 1, sums)) return;
      hours[*hour].add(sums);
    });
    return {};
  };
  const int64_t first = from / kHourMs * kHourMs, last = std::max(to, from) / kHourMs * kHourMs;
  if ((last - first) / kHourMs > kMaxMinuteHours || last > std::numeric_limits<int64_t>::max() - kHourMs)
    return add_grouped(from);
  auto stmt = store.db().prepare(kMinuteHourSql);
  if (!stmt.ok()) return util::err(stmt.error());
  const SampleVersions& versions = store.sample_versions();
  auto& memo = store.memo<ReportMinuteMemo>();
  const int64_t keep_from = std::max(from, last - kKeptMinuteHours * kHourMs);
  memo.hours.erase(memo.hours.begin(), memo.hours.lower_bound(last - kKeptMinuteHours * kHourMs));
  for (int64_t hour = first; hour <= last; hour += kHourMs) {
    const SampleVersions::Stamp stamp = versions.stamp(hour);
    auto kept = memo.hours.find(hour);
    std::optional<Sums> sums;
    if (hour >= from && kept != memo.hours.end() && kept->second.stamp == stamp) {
      sums = kept->second.sums;
    } else {
      sums = read_minute_hour(*stmt, from, hour);
      if (sums && hour >= keep_from) memo.hours[hour] = MinuteHour{stamp, *sums};
    }
    if (sums && sums->rows > 0) hours[hour].add(*sums);
  }
  return add_grouped(last + kHourMs);
}

// The minute half of reread_changed_report_hours.
StoreResult<void> reread_changed_minute_hours(Store& store) {
  auto& memo = store.memo<ReportMinuteMemo>();
  const SampleVersions& versions = store.sample_versions();
  std::erase_if(memo.hours, [&](const auto& e) { return e.second.stamp.all != versions.stamp(0).all; });
  if (memo.hours.empty()) return {};
  auto stmt = store.db().prepare(kMinuteHourSql);
  if (!stmt.ok()) return util::err(stmt.error());
  for (auto it = memo.hours.begin(); it != memo.hours.end();) {
    const SampleVersions::Stamp stamp = versions.stamp(it->first);
    if (it->second.stamp == stamp) {
      ++it;
      continue;
    }
    auto sums = read_minute_hour(*stmt, it->first, it->first);
    if (!sums) {
      it = memo.hours.erase(it);
      continue;
    }
    it->second = MinuteHour{stamp, *sums};
    ++it;
  }
  return {};
}

}  // namespace

StoreResult<void> reread_changed_report_hours(Store& store) {
  // Every hour counting as changed (another connection wrote, an update)
  // leaves them all to the next report, if any: they go by `all`.
  (void)store.samples_unchanged_elsewhere();
  if (auto minutes = reread_changed_minute_hours(store); !minutes.ok()) return minutes;
  auto& memo = store.memo<ReportHourMemo>();
  std::erase_if(memo.hours, [&](const auto& e) { return e.second.stamp.all != store.sample_versions().stamp(0).all; });
  if (memo.hours.empty()) return {};
  auto groups = store.db().prepare(kReportHourGroupsSql);
  if (!groups.ok()) return util::err(groups.error());
  auto latest = store.db().prepare(kHourLatestSql);
  if (!latest.ok()) return util::err(latest.error());
  const SampleVersions& versions = store.sample_versions();
  for (auto it = memo.hours.begin(); it != memo.hours.end();) {
    const int64_t hour = it->first;
    HourGroups& h = it->second;
    const SampleVersions::Stamp stamp = versions.stamp(hour);
    if (h.stamp == stamp || (h.mark && versions.only_appended_since(hour, *h.mark))) {
      ++it;
      continue;
    }
    // A kept hour is a whole hour of the window it was read for: the
    // window's start does not cut it.
    groups->reset();
    groups->bind_int(1, hour).bind_int(2, hour);
    if (groups->bind_error()) return util::err(*groups->bind_error());
    std::vector<GroupRow> rows;
    read_groups(*groups, rows);
    if (rows.empty()) {
      it = memo.hours.erase(it);
      continue;
    }
    h = HourGroups{stamp, std::move(rows), mark_of(*latest, versions, hour)};
    ++it;
  }
  return {};
}

namespace {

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
    auto groups = raw_groups(store, sql_time(from));
    if (!groups.ok()) return util::err(groups.error());
    for (const GroupRow& g : *groups) {
      hours[g.hour].add(g.sums);
      // A name or kind that does not read leaves the group out of the
      // networks only; its samples still count in their hour.
      if (!g.key) continue;
      auto [it, added] = networks.try_emplace(*g.key);
      if (added) network_order.push_back(*g.key);
      it->second.add(g.sums);
    }
  }
  if (auto minutes = add_minute_hours(store, sql_time(from), sql_time(to), hours); !minutes.ok())
    return util::err(minutes.error());

  Sums total;
  for (const auto& [hour, sums] : hours) {
    if (sums.rows <= 0) continue;
    auto* p = report.add_trend();
    p->set_hour_start_ts(wire_time(hour));
    p->set_avg_latency_ms(sums.avg_latency());
    p->set_avg_loss_pct(sums.avg_loss());
    total.add(sums);
  }
  if (total.rows >= 1) {
    report.set_avg_latency_ms(total.avg_latency());
    report.set_avg_loss_pct(total.avg_loss());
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
    row->set_avg_latency_ms(sums.avg_latency());
    row->set_avg_loss_pct(sums.avg_loss());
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
