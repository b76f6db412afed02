// Session summaries: the graded recap of a realtime session, recomputed from
// its samples, overlapping incidents and markers on every request; the
// session list and the session detail built from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "history/sessions.h"
#include "korvanelle/v1/korvanelle.pb.h"
#include "model/measurement.h"
#include "store/error.h"
#include "store/incident_row.h"

namespace zr::store {
class Store;
struct WeightedSample;
}  // namespace zr::store

namespace zr::history {

class KeptFigures;

// A session is graded only when it lasted this long and has this many samples.
inline constexpr int64_t kMinSessionMs = 30'000;
inline constexpr size_t kMinSessionSamples = 25;
// The session detail's timeline holds at most this many points.
inline constexpr size_t kTimelinePoints = 180;
// A session list holds at most this many sessions.
inline constexpr size_t kMaxListedSessions = 50;

// Where percentile `p` lies among sorted values of `count` (> 0) samples
// that stand for `total_ms` together, each taking up the room of its
// weight (float_ranks.h): p x (total - mean) + mean / 2, the mean being
// total / count. With equal weights it is the room of the value at index
// round((count - 1) x p), halves away from zero.
double percentile_place(uint64_t total_ms, size_t count, double p);

// The sample figures of a session, in single precision.
struct SampleFigures {
  float median_latency = 0, p95_latency = 0, peak_latency = 0;
  float avg_jitter = 0, avg_loss = 0, peak_loss = 0;
  float stable_pct = 0;
  float latency_limit = 120;  // max(median × 1.8, 120)
};

// Every figure weighs each sample by the time it stands for
// (store/sample_weight.h). The latency figures (median, p95, peak) and the
// jitter average are those of the samples with a reply (latency above 0;
// NaN counts as none), 0 when no sample had one; the loss average and the
// stable share take every sample.
SampleFigures sample_figures(const std::vector<store::WeightedSample>& samples);

// 100 minus the loss, latency, jitter and incident penalties (each capped),
// rounded half away from zero and kept within 0..100.
uint32_t session_score(const SampleFigures& f, uint32_t incident_count);

// The most frequent verdict culprit; the lowest number among equals, so the
// same data always gives the same recap; 6 (inconclusive) without incidents.
int32_t dominant_culprit(const std::vector<store::IncidentRow>& incidents);

struct RecapText {
  const char* headline;
  const char* recommendation;
};
RecapText recap_text(bool enough_data, uint32_t incident_count, uint32_t score, uint32_t marker_count,
                     int32_t dominant_culprit);

// Samples per timeline point for `n` samples: 1 up to kTimelinePoints, else
// ceil(n / kTimelinePoints).
size_t timeline_chunk(size_t n);

// A session's samples are those from its start to its end, or to now while
// it is open; never past now, whatever the stored end. Sessions that ended
// by now have their figures and timeline kept in `kept` (nullptr: nothing
// kept).

// The summary of `record` as of `now_ms`. With `with_delta`, score_delta
// compares against the newest earlier ended session of the same bundle that
// lasted at least 30 s, when both are graded.
store::StoreResult<korvanelle::v1::SessionSummary> summarize_session(store::Store& store,
                                                                     const SessionRecord& record,
                                                                     bool with_delta,
                                                                     uint64_t now_ms,
                                                                     KeptFigures* kept = nullptr);

// Up to 50 sessions that started within `window_ms` up to now, newest
// first: open ones of any length, ended ones that lasted at least 30 s. One
// failing summary fails the list.
store::StoreResult<std::vector<korvanelle::v1::SessionSummary>> sessions(
    store::Store& store, uint64_t window_ms, uint64_t now_ms, KeptFigures* kept = nullptr);

struct SessionDetailRow {
  korvanelle::v1::SessionSummary summary;
  std::vector<model::Measurement> timeline;  // at most kTimelinePoints
  std::vector<store::IncidentRow> incidents;
  std::vector<LagMarkerRow> markers;
};

// The session with `id` in full, or nothing for an unknown id. Its markers
// and incidents are those up to now.
store::StoreResult<std::optional<SessionDetailRow>> session_detail(store::Store& store,
                                                                   const std::string& id,
                                                                   uint64_t now_ms,
                                                                   KeptFigures* kept = nullptr);

// What a session's samples give: their figures, how many there are, and the
// timeline.
struct SessionDigest {
  SampleFigures figures;
  size_t count = 0;
  std::vector<model::Measurement> timeline;  // at most kTimelinePoints
};

}  // namespace zr::history
