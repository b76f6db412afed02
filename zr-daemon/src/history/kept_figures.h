// What the session answers keep between requests: the digests (figures,
// sample count, timeline) of ended sessions, and the samples of the open
// session up to its last whole chunk of time. A session list asks for every
// listed session again, and the open session's detail is asked for again
// and again while only its end grows; reading their samples is most of
// either answer.
//
// One rule says when anything kept still holds: the sums of the chunks its
// samples lie in (store::span_fingerprint) are those it was made from.
// Every write of samples there — a late batch, a sample that changes a
// neighbour's weight, the sweep folding them into minute rows or deleting
// them, clearing the history, a replaced database — sums those chunks
// again, so no writer needs to know anything is kept. Bounded; used under
// the store mutex, like the store it reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "history/summary.h"
#include "store/sample_sums.h"

namespace zr::history {

class KeptFigures {
 public:
  // Four full session lists.
  static constexpr size_t kMaxSessions = 4 * kMaxListedSessions;
  // The open session's samples kept at most: over five hours at ten a
  // second, 20 bytes each.
  static constexpr size_t kMaxOpenSamples = 200'000;

  // The digest kept for the ended session `id` over from..to, when the sums
  // of that span are still `sums`.
  const SessionDigest* find(const std::string& id, uint64_t from, uint64_t to,
                            const store::SpanFingerprint& sums) const {
    auto it = ended_.find(id);
    if (it == ended_.end() || it->second.from != from || it->second.to != to ||
        !(it->second.sums == sums))
      return nullptr;
    return &it->second.digest;
  }

  void keep(const std::string& id, uint64_t from, uint64_t to, const store::SpanFingerprint& sums,
            SessionDigest digest) {
    if (ended_.size() >= kMaxSessions && !ended_.contains(id)) ended_.clear();
    ended_[id] = Ended{from, to, sums, std::move(digest)};
  }

  // A sample of the open session as kept: its time after the session's
  // start.
  struct OpenSample {
    uint32_t offset_ms;
    uint32_t weight_ms;
    float latency_ms, jitter_ms, loss_pct;
  };
  // The open session's samples from `from` to `until` (the last millisecond
  // of a chunk), made when the sums of those chunks were `sums`.
  struct OpenSpan {
    std::string id;
    uint64_t from = 0, until = 0;
    store::SpanFingerprint sums;
    std::vector<OpenSample> samples;
  };
  // The span kept for session `id` from `from`, taken out of the keeping:
  // hand it back with keep_open() once it is brought up to date.
  std::optional<OpenSpan> take_open(const std::string& id, uint64_t from) {
    std::optional<OpenSpan> out;
    if (open_ && open_->id == id && open_->from == from) out = std::move(open_);
    open_.reset();
    return out;
  }
  // Keeps `span` unless it is too long; the span kept, if any.
  const OpenSpan* keep_open(OpenSpan span) {
    open_.reset();
    if (span.samples.size() <= kMaxOpenSamples) open_ = std::move(span);
    return open_ ? &*open_ : nullptr;
  }

  size_t ended_sessions() const { return ended_.size(); }
  size_t open_samples() const { return open_ ? open_->samples.size() : 0; }

 private:
  struct Ended {
    uint64_t from = 0, to = 0;
    store::SpanFingerprint sums;
    SessionDigest digest;
  };
  std::map<std::string, Ended> ended_;
  std::optional<OpenSpan> open_;
};

}  // namespace zr::history
