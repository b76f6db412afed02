/*
 * Chooses the assessment to show by weighing a tick's against the one shown last. settle() adopts
 * the tick through take(), or times it as a candidate, and then lets an open incident override a
 * milder result. The shown assessment and the candidate persist between calls until clear() drops
 * both.
 */
#include "engine/shown_verdict.h"

#include "util/tick_path.h"

namespace zr::engine {

ZR_TICK_PATH const model::Assessment& ShownVerdict::settle(const model::Assessment& tick,
                                                           uint64_t now,
                                                           const incident::Incident* open,
                                                           bool closed) {
  // Gravity is the enumerator's number, so the values must rise with severity.
  const auto rank = [](model::Severity s) { return static_cast<int>(s); };
  const bool graver =
      shown_ && (rank(tick.severity) > rank(shown_->severity) ||
                 (tick.severity == shown_->severity && tick.confidence > shown_->confidence));
  if (!shown_ || closed || graver ||
      (tick.culprit == shown_->culprit && tick.severity == shown_->severity)) {
    take(tick);
  } else if (candidate_ && candidate_->culprit == tick.culprit &&
             candidate_->severity == tick.severity) {
    // Unsigned subtraction would wrap if the clock stepped back, hence the first test. A candidate
    // since 10000 is held at 12999 and taken at 13000.
    if (now >= candidate_->since && now - candidate_->since >= kHoldMs) take(tick);
  } else {
    candidate_ = Candidate{tick.culprit, tick.severity, now};
  }
  if (open && rank(shown_->severity) < rank(model::Severity::Incident)) {
    model::Assessment a;
    a.verdict = open->verdict;
    a.culprit = open->culprit;
    a.evidence = open->evidence;
    a.confidence = open->confidence;
    a.severity = model::Severity::Incident;
    a.incident_class = open->incident_class;
    shown_ = std::move(a);
  }
  return *shown_;
}

void ShownVerdict::take(const model::Assessment& a) {
  if (shown_) {
    // Reuses the strings' memory: this runs every tick.
    shown_->verdict = a.verdict;
    shown_->evidence = a.evidence;
    shown_->culprit = a.culprit;
    shown_->confidence = a.confidence;
    shown_->severity = a.severity;
    shown_->incident_class = a.incident_class;
  } else {
    shown_ = a;
  }
  // Any adopted tick ends the candidate's run, so its hold must start afresh.
  candidate_.reset();
}

void ShownVerdict::clear() {
  shown_.reset();
  candidate_.reset();
}

}  // namespace zr::engine
