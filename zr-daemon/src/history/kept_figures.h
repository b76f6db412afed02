// The digests of ended sessions (figures, sample count, timeline), kept
// between requests: a session list asks for every listed session again,
// and reading the samples of a day's sessions is most of its time.
//
// One rule says when an entry still holds: the sums of the span's chunks
// (store::span_fingerprint) are those it was made from. Every write of
// samples in that span changes them — a late batch, the sweep folding the
// samples into minute rows or deleting them, clearing the history, a
// replaced database — so no writer needs to know the entry exists. The open
// session, whose span grows with every sample, is never kept. Bounded; used
// under the store mutex, like the store it reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "history/summary.h"
#include "store/sample_sums.h"

namespace zr::history {

class KeptFigures {
 public:
  // Four full session lists.
  static constexpr size_t kMaxSessions = 4 * kMaxListedSessions;

  // The digest kept for session `id` over from..to, when the sums of that
  // span are still `sums`.
  const SessionDigest* find(const std::string& id, uint64_t from, uint64_t to,
                            const store::SpanFingerprint& sums) const {
    auto it = entries_.find(id);
    if (it == entries_.end() || it->second.from != from || it->second.to != to ||
        !(it->second.sums == sums))
      return nullptr;
    return &it->second.digest;
  }

  void keep(const std::string& id, uint64_t from, uint64_t to, const store::SpanFingerprint& sums,
            SessionDigest digest) {
    if (entries_.size() >= kMaxSessions && !entries_.contains(id)) entries_.clear();
    entries_[id] = Entry{from, to, sums, std::move(digest)};
  }

  size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    uint64_t from = 0, to = 0;
    store::SpanFingerprint sums;
    SessionDigest digest;
  };
  std::map<std::string, Entry> entries_;
};

}  // namespace zr::history
