#include "history/summary.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "history/float_ranks.h"
#include "history/incidents.h"
#include "history/kept_figures.h"
#include "store/measurements.h"
#include "store/rows.h"
#include "store/sample_sums.h"
#include "store/sample_weight.h"
#include "store/store.h"

namespace zr::history {

using namespace store;

namespace pb = korvanelle::v1;

namespace {

// The lag markers of one session up to now (?2), counted by a correlated
// subquery (the session list adds it to its select list).
constexpr const char* kMarkerCount =
    "(SELECT COUNT(*) FROM lag_markers m WHERE m.session_id = sessions.id AND m.ts <= ?2) ";

StoreResult<uint32_t> marker_count(Store& store, const std::string& session_id, uint64_t now_ms) {
  auto stmt =
      store.db().cached("SELECT COUNT(*) FROM lag_markers WHERE session_id = ?1 AND ts <= ?2");
  if (!stmt.ok()) return util::err(stmt.error());
  Stmt& s = **stmt;
  s.bind_text(1, session_id).bind_int(2, sql_time(now_ms));
  auto stepped = s.step();
  if (!stepped.ok()) return util::err(stepped.error());
  if (!*stepped) return util::err(StoreError::sqlite(21 /* SQLITE_MISUSE */, "marker count returned no row"));
  auto count = s.get_u32(0);
  s.reset();
  return count;
}

StoreResult<std::optional<SessionRecord>> previous_session(Store& store, const SessionRecord& record) {
  auto stmt = store.db().cached(std::string(kSessionSelect) +
                                "FROM sessions WHERE bundle_id = ?1 AND start_ts < ?2 AND end_ts IS NOT NULL "
                                "AND end_ts - start_ts >= 30000 ORDER BY start_ts DESC LIMIT 1");
  if (!stmt.ok()) return util::err(stmt.error());
  (*stmt)->bind_text(1, record.bundle_id).bind_int(2, record.start_ts);
  auto rows = collect_rows<SessionRecord>(**stmt, "previous session", row_to_session);
  (*stmt)->reset();
  if (!rows.ok()) return util::err(rows.error());
  if (rows->empty()) return std::optional<SessionRecord>{};
  return std::optional<SessionRecord>(std::move(rows->back()));
}

// Whether previous_session() could find `prev` for `record`.
bool can_be_previous(const SessionRecord& prev, const SessionRecord& record) {
  return prev.bundle_id == record.bundle_id && prev.start_ts < record.start_ts && prev.end_ts &&
         *prev.end_ts - prev.start_ts >= 30'000;
}

// One read transaction around a list: one snapshot for all its statements,
// and the file locks taken once instead of once per statement. Nothing
// when the connection is in a transaction already; the end's failure is
// ignored (nothing was written).
class ReadTxn {
 public:
  explicit ReadTxn(Db& db) : db_(db.in_transaction() ? nullptr : &db) {
    if (db_ != nullptr && !db_->exec("BEGIN").ok()) db_ = nullptr;
  }
  ~ReadTxn() {
    if (db_ != nullptr && db_->in_transaction()) (void)db_->exec("COMMIT");
  }
  ReadTxn(const ReadTxn&) = delete;
  ReadTxn& operator=(const ReadTxn&) = delete;

 private:
  Db* db_;
};

// Where a session's samples end: its end, or now while it is open, and
// never past now. A stored end before the start (or before the epoch) must
// not turn into a window reaching to the far future.
uint64_t session_end(const SessionRecord& r, uint64_t now_ms) {
  return std::min(r.end_ts ? wire_time(*r.end_ts) : now_ms, now_ms);
}

// Whether the session's samples are all in: it ended by now.
bool session_over(const SessionRecord& r, uint64_t now_ms) {
  return r.end_ts && wire_time(*r.end_ts) <= now_ms;
}

}  // namespace

double percentile_place(uint64_t total_ms, size_t count, double p) {
  const double total = static_cast<double>(total_ms);
  const double mean = total / static_cast<double>(count);
  return p * (total - mean) + mean / 2.0;
}

namespace {

// The figures of the `n` samples that `for_each(f)` passes to
// `f(const WeightedSample&)`, the same ones on every call.
template <typename ForEach>
SampleFigures figures_of(size_t n, ForEach&& for_each) {
  SampleFigures f;
  if (n == 0) return f;

  // A sample without a reply has latency 0 (NaN is no reply either): the
  // latency figures are those of the samples with one, and 0 (no figure)
  // when none had one. A cut must not drag the median down.
  SampleSums sums;
  size_t replies = 0;
  float peak_loss = 0, peak_latency = 0;
  for_each([&](const WeightedSample& s) {
    sums.add(s.m, s.weight_ms);
    if (has_reply(s.m)) {
      ++replies;
      peak_latency = std::max(peak_latency, s.m.latency_ms);
    }
    if (s.m.loss_pct > peak_loss) peak_loss = s.m.loss_pct;
  });
  // Two weighted order statistics of the latencies, found in place
  // (float_ranks.h): a session can hold a hundred thousand samples.
  if (replies > 0) {
    const auto total = static_cast<uint64_t>(sums.replied_ms);
    const auto at = values_at_places(
        [&](auto&& take) {
          for_each([&](const WeightedSample& s) {
            if (has_reply(s.m)) take(s.m.latency_ms, static_cast<uint64_t>(s.weight_ms));
          });
        },
        std::array<double, 2>{percentile_place(total, replies, 0.5),
                              percentile_place(total, replies, 0.95)});
    f.median_latency = at[0];
    f.p95_latency = at[1];
    f.peak_latency = peak_latency;
  }
  f.avg_jitter = sums.avg_jitter();
  f.avg_loss = sums.avg_loss();
  f.peak_loss = peak_loss;
  f.latency_limit = std::max(f.median_latency * 1.8f, 120.0f);

  int64_t stable_ms = 0;
  for_each([&](const WeightedSample& s) {
    if (s.m.loss_pct < 2.0f && s.m.jitter_ms < 30.0f && s.m.latency_ms <= f.latency_limit)
      stable_ms += s.weight_ms;
  });
  if (sums.weight_ms > 0) {
    f.stable_pct = static_cast<float>(100.0 * static_cast<double>(stable_ms) /
                                      static_cast<double>(sums.weight_ms));
  }
  return f;
}

// The digest of the `n` samples `for_each` passes on.
template <typename ForEach>
SessionDigest digest_of_samples(size_t n, ForEach&& for_each) {
  SessionDigest d;
  d.figures = figures_of(n, for_each);
  d.count = n;
  d.timeline = downsample_each(n, timeline_chunk(n), for_each);
  return d;
}

}  // namespace

SampleFigures sample_figures(const std::vector<WeightedSample>& samples) {
  return figures_of(samples.size(), [&](auto&& f) {
    for (const WeightedSample& s : samples) f(s);
  });
}

uint32_t session_score(const SampleFigures& f, uint32_t incident_count) {
  const float loss_penalty = std::min(5.0f * f.avg_loss + 0.2f * f.peak_loss, 45.0f);
  const float latency_penalty = std::min(0.25f * std::max(f.p95_latency - f.latency_limit, 0.0f), 22.0f);
  const float jitter_penalty = std::min(0.5f * std::max(f.avg_jitter - 10.0f, 0.0f), 15.0f);
  const float incident_penalty = std::min(7.0f * static_cast<float>(incident_count), 20.0f);
  const float score =
      std::round(100.0f - loss_penalty - latency_penalty - jitter_penalty - incident_penalty);
  if (!(score > 0.0f)) return 0;  // NaN too
  return static_cast<uint32_t>(std::min(score, 100.0f));
}

namespace {

int32_t dominant_of(const std::vector<int32_t>& culprits) {
  if (culprits.empty()) return pb::CULPRIT_INCONCLUSIVE;
  std::map<int32_t, uint32_t> counts;  // ordered: the first of the equals is the lowest number
  for (int32_t c : culprits) ++counts[c];
  int32_t best = 0;
  uint32_t best_count = 0;
  for (const auto& [culprit, count] : counts) {
    if (count > best_count) {
      best = culprit;
      best_count = count;
    }
  }
  return best;
}

}  // namespace

int32_t dominant_culprit(const std::vector<IncidentRow>& incidents) {
  std::vector<int32_t> culprits;
  culprits.reserve(incidents.size());
  for (const auto& i : incidents) culprits.push_back(i.verdict_culprit);
  return dominant_of(culprits);
}

RecapText recap_text(bool enough_data, uint32_t incident_count, uint32_t score, uint32_t marker_count,
                     int32_t culprit) {
  constexpr const char* kCheckApp =
      "If the app still felt slow, check frame rate, CPU/GPU load, or the remote service.";
  if (!enough_data)
    return {"Not enough data to grade this session",
            "Keep Korvanelle running for at least 30 seconds during the next session."};
  if (incident_count == 0 && score >= 90)
    return {marker_count == 0 ? "Your connection stayed stable throughout this session"
                              : "The network stayed healthy when you marked lag",
            kCheckApp};
  switch (culprit) {
    case pb::CULPRIT_LOCAL:
      return {"Local network instability affected this session",
              "Try Ethernet or move closer to the router, then compare the next recap."};
    case pb::CULPRIT_ISP_OR_UPSTREAM:
      return {"Your ISP or upstream path interrupted this session",
              "Save this recap as evidence and compare another session before contacting your ISP."};
    case pb::CULPRIT_SERVER:
    case pb::CULPRIT_REMOTE_SERVICE:
      return {"The app or remote service path was the weak point",
              "Your local controls stayed healthy; try another region or check the service status."};
    case pb::CULPRIT_DNS_RESOLVER:
      return {"DNS resolution disrupted this session", "Try a reliable DNS resolver and compare the next session."};
    default:
      return {"Network instability was detected during this session",
              "Open the timeline to compare your lag markers with the recorded incidents."};
  }
}

size_t timeline_chunk(size_t n) {
  if (n <= kTimelinePoints) return 1;
  return (n + kTimelinePoints - 1) / kTimelinePoints;
}

namespace {

// What a summary takes from beside the session's samples: of the incidents
// incidents_overlapping() lists for it, how many and their dominant culprit.
struct Surroundings {
  uint32_t incident_count = 0;
  int32_t culprit = pb::CULPRIT_INCONCLUSIVE;
  uint32_t markers = 0;
};

// The incidents a detail shows, and what its summary takes from them.
struct DetailSurroundings {
  std::vector<IncidentRow> incidents;
  Surroundings summary;
};

StoreResult<DetailSurroundings> surroundings_of(Store& store, const SessionRecord& record, uint64_t now_ms) {
  auto incidents = incidents_overlapping(store, wire_time(record.start_ts), session_end(record, now_ms));
  if (!incidents.ok()) return util::err(incidents.error());
  auto markers = marker_count(store, record.id, now_ms);
  if (!markers.ok()) return util::err(markers.error());
  const Surroundings summary{static_cast<uint32_t>(incidents->size()), dominant_culprit(*incidents), *markers};
  return DetailSurroundings{std::move(incidents).value(), summary};
}

// The same from `all` (newest first, every incident overlapping a span that
// holds the session's): the newest kMaxListedIncidents that overlap it.
Surroundings surroundings_from(const std::vector<IncidentSpan>& all, const SessionRecord& record, uint32_t markers,
                               uint64_t now_ms) {
  const int64_t from = sql_time(wire_time(record.start_ts));
  const int64_t to = sql_time(session_end(record, now_ms));
  std::vector<int32_t> culprits;
  for (const IncidentSpan& i : all) {
    if (culprits.size() == kMaxListedIncidents) break;
    if (i.start_ts <= to && i.end_ts.value_or(to) >= from) culprits.push_back(i.verdict_culprit);
  }
  return Surroundings{static_cast<uint32_t>(culprits.size()), dominant_of(culprits), markers};
}

// What a summary without its delta needs beyond the record and the figures
// of its samples, read once by the caller.
StoreResult<pb::SessionSummary> summarize_with_figures(const SessionRecord& record, const SampleFigures& f,
                                                       size_t sample_count, const Surroundings& around,
                                                       uint64_t now_ms) {
  const uint64_t start = wire_time(record.start_ts);
  const uint64_t end = session_end(record, now_ms);
  const uint64_t length = end > start ? end - start : 0;
  const bool enough = length >= static_cast<uint64_t>(kMinSessionMs) && sample_count >= kMinSessionSamples;
  const uint32_t incident_count = around.incident_count;
  const uint32_t score = enough ? session_score(f, incident_count) : 0;
  const int32_t culprit = around.culprit;
  const RecapText text = recap_text(enough, incident_count, score, around.markers, culprit);

  pb::SessionSummary s;
  s.set_id(record.id);
  s.set_app_label(record.app_label);
  s.set_bundle_id(record.bundle_id);
  s.set_kind(static_cast<pb::RealtimeActivityKind>(record.kind));
  s.set_start_ts(start);
  if (record.end_ts) s.set_end_ts(wire_time(*record.end_ts));
  s.set_enough_data(enough);
  s.set_score(score);
  s.set_stable_pct(f.stable_pct);
  s.set_median_latency_ms(f.median_latency);
  s.set_p95_latency_ms(f.p95_latency);
  s.set_peak_latency_ms(f.peak_latency);
  s.set_avg_jitter_ms(f.avg_jitter);
  s.set_avg_loss_pct(f.avg_loss);
  s.set_peak_loss_pct(f.peak_loss);
  s.set_incident_count(incident_count);
  s.set_marker_count(around.markers);
  s.set_dominant_culprit(static_cast<pb::Culprit>(culprit));
  s.set_headline(text.headline);
  s.set_recommendation(text.recommendation);
  if (auto net = record.network()) *s.mutable_network() = std::move(*net);
  return s;
}

// The digest of the open session: its samples up to the end of the last
// whole chunk before now are kept between requests, while the sums of their
// chunks stay the same; a request reads the samples after them.
StoreResult<SessionDigest> open_digest(Store& store, const SessionRecord& record, uint64_t from,
                                       uint64_t to, KeptFigures& kept) {
  Db& db = store.db();
  const int64_t until = chunk_of(sql_time(to)) - 1;
  std::optional<KeptFigures::OpenSpan> span = kept.take_open(record.id, from);
  if (span && span->until > static_cast<uint64_t>(std::max<int64_t>(until, 0))) span.reset();
  if (span) {
    auto sums = span_fingerprint(db, sql_time(from), sql_time(span->until));
    if (!sums.ok()) return util::err(sums.error());
    if (!(*sums == span->sums)) span.reset();
  }
  const bool afresh = !span;
  if (afresh) span = KeptFigures::OpenSpan{record.id, from, from, {}, {}};
  auto read = weighted_between(store, afresh ? from : span->until + 1, to);
  if (!read.ok()) return util::err(read.error());

  // The samples up to `until` join the kept ones; the rest is the tail.
  size_t joined = 0;
  for (; joined < read->size() && static_cast<int64_t>((*read)[joined].m.ts) <= until; ++joined) {
    const WeightedSample& w = (*read)[joined];
    span->samples.push_back({static_cast<uint32_t>(w.m.ts - from),
                             static_cast<uint32_t>(w.weight_ms), w.m.latency_ms, w.m.jitter_ms,
                             w.m.loss_pct});
  }
  const KeptFigures::OpenSpan* held = nullptr;
  std::vector<KeptFigures::OpenSample> unkept;
  if (until >= sql_time(from) && to - from < (uint64_t{1} << 32) &&
      span->samples.size() <= KeptFigures::kMaxOpenSamples) {
    span->until = static_cast<uint64_t>(until);
    auto sums = span_fingerprint(db, sql_time(from), until);
    if (!sums.ok()) return util::err(sums.error());
    span->sums = *sums;
    held = kept.keep_open(std::move(*span));
  }
  if (held == nullptr) unkept = std::move(span->samples);
  const std::vector<KeptFigures::OpenSample>& head = held != nullptr ? held->samples : unkept;
  const size_t n = head.size() + (read->size() - joined);
  return digest_of_samples(n, [&](auto&& f) {
    for (const KeptFigures::OpenSample& k : head) {
      f(WeightedSample{{from + k.offset_ms, k.latency_ms, k.jitter_ms, k.loss_pct}, k.weight_ms});
    }
    for (size_t i = joined; i < read->size(); ++i) f((*read)[i]);
  });
}

// The digest of the session's samples: kept for a session that ended by
// now while the sums of its span stay the same, and in part for the open
// session (kept_figures.h).
StoreResult<SessionDigest> digest_of(Store& store, const SessionRecord& record, uint64_t now_ms,
                                     KeptFigures* kept) {
  const uint64_t from = wire_time(record.start_ts);
  const uint64_t to = session_end(record, now_ms);
  if (kept != nullptr && !session_over(record, now_ms) && from <= to) {
    return open_digest(store, record, from, to, *kept);
  }
  std::optional<SpanFingerprint> sums;
  if (kept != nullptr && session_over(record, now_ms)) {
    auto taken = span_fingerprint(store.db(), sql_time(from), sql_time(to));
    if (!taken.ok()) return util::err(taken.error());
    if (const SessionDigest* d = kept->find(record.id, from, to, *taken)) return *d;
    sums = *taken;
  }
  auto samples = weighted_between(store, from, to);
  if (!samples.ok()) return util::err(samples.error());
  SessionDigest d = digest_of_samples(samples->size(), [&](auto&& f) {
    for (const WeightedSample& s : *samples) f(s);
  });
  if (sums) kept->keep(record.id, from, to, *sums, d);
  return d;
}

// `around` is what the caller read for the session already; nothing to have
// it read here.
StoreResult<pb::SessionSummary> summarize_without_delta(Store& store, const SessionRecord& record,
                                                        uint64_t now_ms, const Surroundings* around,
                                                        KeptFigures* kept) {
  auto d = digest_of(store, record, now_ms, kept);
  if (!d.ok()) return util::err(d.error());
  if (around != nullptr)
    return summarize_with_figures(record, d->figures, d->count, *around, now_ms);
  auto own = surroundings_of(store, record, now_ms);
  if (!own.ok()) return util::err(own.error());
  return summarize_with_figures(record, d->figures, d->count, own->summary, now_ms);
}

// Summaries already made during one list, by session id: the previous
// session of one entry is often another entry of the same list, and
// summarising it twice would read its samples twice.
using Known = std::map<std::string, pb::SessionSummary>;

// Sets score_delta on `summary` (graded) when `prev`, the newest earlier
// ended session of the same bundle that lasted 30 s, is graded too.
StoreResult<void> add_score_delta(Store& store, const std::optional<SessionRecord>& prev,
                                  pb::SessionSummary& summary, uint64_t now_ms, const Known* known,
                                  KeptFigures* kept) {
  if (!prev) return {};
  const pb::SessionSummary* prev_summary = nullptr;
  pb::SessionSummary computed;
  if (known != nullptr) {
    if (auto it = known->find(prev->id); it != known->end()) prev_summary = &it->second;
  }
  if (prev_summary == nullptr) {
    auto r = summarize_without_delta(store, *prev, now_ms, nullptr, kept);
    if (!r.ok()) return util::err(r.error());
    computed = std::move(r).value();
    prev_summary = &computed;
  }
  if (prev_summary->enough_data())
    summary.set_score_delta(static_cast<int32_t>(summary.score()) - static_cast<int32_t>(prev_summary->score()));
  return {};
}

StoreResult<void> add_score_delta(Store& store, const SessionRecord& record,
                                  pb::SessionSummary& summary, uint64_t now_ms, KeptFigures* kept) {
  if (!summary.enough_data()) return {};
  auto prev = previous_session(store, record);
  if (!prev.ok()) return util::err(prev.error());
  return add_score_delta(store, *prev, summary, now_ms, nullptr, kept);
}

}  // namespace

StoreResult<pb::SessionSummary> summarize_session(Store& store, const SessionRecord& record,
                                                  bool with_delta, uint64_t now_ms,
                                                  KeptFigures* kept) {
  auto s = summarize_without_delta(store, record, now_ms, nullptr, kept);
  if (!s.ok() || !with_delta) return s;
  if (auto r = add_score_delta(store, record, *s, now_ms, kept); !r.ok())
    return util::err(r.error());
  return s;
}

// A list reads its rows with their marker counts, the incidents of the
// whole span the listed sessions cover once, and the previous session of an
// entry from the list itself when it is there: the same few statements
// however long the list (and the samples of sessions not kept yet), where
// each session took three, one of which walked back through every older
// incident.
StoreResult<std::vector<pb::SessionSummary>> sessions(Store& store, uint64_t window_ms,
                                                      uint64_t now_ms, KeptFigures* kept) {
  ReadTxn snapshot(store.db());
  auto stmt = store.db().cached(std::string(kSessionSelect) + ", " + kMarkerCount +
                                "FROM sessions WHERE start_ts >= ?1 AND start_ts <= ?2 "
                                "AND (end_ts IS NULL OR end_ts - start_ts >= 30000) "
                                "ORDER BY start_ts DESC LIMIT " +
                                std::to_string(kMaxListedSessions));
  if (!stmt.ok()) return util::err(stmt.error());
  (*stmt)->bind_int(1, sql_time(window_start(now_ms, window_ms))).bind_int(2, sql_time(now_ms));
  struct Listed {
    SessionRecord record;
    uint32_t markers = 0;
  };
  auto listed = collect_rows<Listed>(**stmt, "session", [](const Stmt& row) -> StoreResult<Listed> {
    auto r = row_to_session(row);
    if (!r.ok()) return util::err(r.error());
    auto markers = row.get_u32(14);
    if (!markers.ok()) return util::err(markers.error());
    return Listed{std::move(r).value(), *markers};
  });
  (*stmt)->reset();
  if (!listed.ok()) return util::err(listed.error());
  std::vector<pb::SessionSummary> out;
  if (listed->empty()) return out;

  uint64_t from = UINT64_MAX, to = 0;
  for (const Listed& l : *listed) {
    from = std::min(from, wire_time(l.record.start_ts));
    to = std::max(to, session_end(l.record, now_ms));
  }
  auto incidents = incident_spans_overlapping(store, from, to);
  if (!incidents.ok()) return util::err(incidents.error());

  out.reserve(listed->size());
  Known known;
  for (const Listed& l : *listed) {
    const Surroundings around = surroundings_from(*incidents, l.record, l.markers, now_ms);
    auto s = summarize_without_delta(store, l.record, now_ms, &around, kept);
    if (!s.ok()) return util::err(s.error());
    known.emplace(l.record.id, *s);
    out.push_back(std::move(s).value());
  }
  for (size_t i = 0; i < listed->size(); ++i) {
    if (!out[i].enough_data()) continue;
    const SessionRecord& record = (*listed)[i].record;
    // Newest first: the first later entry that qualifies is the newest
    // earlier session; the sessions left out of the list are all older.
    std::optional<SessionRecord> prev;
    for (size_t j = i + 1; j < listed->size() && !prev; ++j) {
      if (can_be_previous((*listed)[j].record, record)) prev = (*listed)[j].record;
    }
    if (!prev) {
      auto found = previous_session(store, record);
      if (!found.ok()) return util::err(found.error());
      prev = std::move(found).value();
    }
    if (auto r = add_score_delta(store, prev, out[i], now_ms, &known, kept); !r.ok())
      return util::err(r.error());
  }
  return out;
}

StoreResult<std::optional<SessionDetailRow>> session_detail(Store& store, const std::string& id,
                                                            uint64_t now_ms, KeptFigures* kept) {
  auto stmt = store.db().prepare(std::string(kSessionSelect) + "FROM sessions WHERE id = ?1");
  if (!stmt.ok()) return util::err(stmt.error());
  stmt->bind_text(1, id);
  auto rows = collect_rows<SessionRecord>(*stmt, "session", row_to_session);
  if (!rows.ok()) return util::err(rows.error());
  if (rows->empty()) return std::optional<SessionDetailRow>{};
  const SessionRecord& record = rows->back();

  // The summary and the timeline come from one read of the samples, or none
  // for a session that ended and whose samples did not change since.
  auto digest = digest_of(store, record, now_ms, kept);
  if (!digest.ok()) return util::err(digest.error());
  SessionDetailRow out;
  out.timeline = std::move(digest->timeline);

  auto around = surroundings_of(store, record, now_ms);
  if (!around.ok()) return util::err(around.error());
  auto summary =
      summarize_with_figures(record, digest->figures, digest->count, around->summary, now_ms);
  if (!summary.ok()) return util::err(summary.error());
  out.summary = std::move(summary).value();
  if (auto r = add_score_delta(store, record, out.summary, now_ms, kept); !r.ok())
    return util::err(r.error());
  out.incidents = std::move(around->incidents);
  auto markers = session_markers(store, record.id, now_ms);
  if (!markers.ok()) return util::err(markers.error());
  out.markers = std::move(markers).value();
  return std::optional<SessionDetailRow>(std::move(out));
}

}  // namespace zr::history
