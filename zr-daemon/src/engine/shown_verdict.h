// The verdict the live status shows, settled.
//
// Under loss the tick's judgement may swing from one culprit to another
// from tick to tick; shown as it comes, the user sees the blame change
// many times a minute. So the shown verdict takes the tick's only when the
// tick is more severe (a graver state, or the same state named with more
// confidence: a new fault, or a sharper judgement of it, is shown at once;
// "inconclusive" never holds out a named culprit), names the same
// culprit at the same severity (its text and confidence follow the tick),
// or has named one culprit at one severity for kHold. While an incident is
// open nothing less than an incident is shown: the open incident's own
// verdict stands until it closes, and the tick that closes it is shown at
// once (the close is itself a settled decision).
//
// Plain values, no locking: the engine calls it under its own lock.
#pragma once

#include <cstdint>
#include <optional>

#include "incident/incident.h"
#include "model/assessment.h"

namespace zr::engine {

class ShownVerdict {
 public:
  static constexpr uint64_t kHoldMs = 3000;

  // The assessment to show after a tick judged `tick` at `now` (epoch ms);
  // `open`: the incident open after it, if any; `closed`: the tick closed
  // one.
  const model::Assessment& settle(const model::Assessment& tick, uint64_t now,
                                  const incident::Incident* open, bool closed);

  // Forgets what was shown: the next tick is shown as it is.
  void clear();

 private:
  void take(const model::Assessment& a);

  std::optional<model::Assessment> shown_;
  struct Candidate {
    model::CulpritCode culprit;
    model::Severity severity;
    uint64_t since;
  };
  std::optional<Candidate> candidate_;
};

}  // namespace zr::engine
