/*
 * Turns the assessment of each tick into incidents that open, change and close. observe() files a
 * bad tick under its culprit in held_, where confidence times duration adds up as weight, and the
 * heaviest culprit, leader_, supplies what the incident says. An incident opens after kOpenAfter
 * bad ticks in a row and closes after kCloseAfter ticks in a row that are not bad. restore()
 * rebuilds the same state from an incident that was already open.
 */
#include "incident/incident.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "util/tick_path.h"

namespace zr::incident {

namespace {

// Raises each figure this tick exceeds.
void raise_peaks(Peaks& p, float latency, float jitter, float loss) {
  // A latency of 0 or less counts as no reading, so the peak stays unset rather than becoming 0.
  if (latency > 0.0f && (!p.latency_ms || latency > *p.latency_ms)) p.latency_ms = latency;
  if (jitter > p.jitter_ms) p.jitter_ms = jitter;
  if (loss > p.loss_pct) p.loss_pct = loss;
}

Peaks first_peaks(float latency, float jitter, float loss) {
  Peaks p;
  if (latency > 0.0f) p.latency_ms = latency;
  p.jitter_ms = jitter;
  p.loss_pct = loss;
  return p;
}

// Whether a tick's verdict takes the place of the one its culprit holds:
// strictly more confident, or as confident in the same class with a worse
// reading (an equal confidence otherwise keeps the earlier verdict).
bool takes_over(const model::Assessment& a, const Reading& r, const model::Assessment& held,
                const Reading& held_reading) {
  // With equal confidence but different classes, the held verdict stays, however bad the new
  // reading is.
  if (a.confidence > held.confidence) return true;
  return a.confidence == held.confidence && a.incident_class == held.incident_class &&
         r.worse_than(held_reading);
}

bool fails_loss_check(const std::vector<model::EvidenceItem>& evidence) {
  for (const auto& e : evidence) {
    if (e.label == model::kLossEvidenceLabel && !e.passed) return true;
  }
  return false;
}

void mark_loss_failed(std::vector<model::EvidenceItem>& evidence) {
  for (auto& e : evidence) {
    if (e.label == model::kLossEvidenceLabel) e.passed = false;
  }
}

// A confidence that is not a number weighs nothing, rather than poisoning
// every later comparison.
double weight_of(float confidence, uint64_t ms) {
  // The comparison is false for NaN, and negative values weigh 0 too. For example, 0.5 over 200 ms
  // weighs 100.
  return confidence > 0.0f ? static_cast<double>(confidence) * static_cast<double>(ms) : 0.0;
}

}  // namespace

// Both go together, because leader_ is an index into held_ and would otherwise point at an empty
// slot.
void IncidentDetector::forget_held() {
  held_ = {};
  leader_.reset();
}

IncidentDetector::Held& IncidentDetector::held_for(model::CulpritCode culprit) {
  const auto i = static_cast<size_t>(culprit);
  // A culprit code outside the array shares the Inconclusive slot instead of indexing past the
  // end.
  return held_[i < kCulprits ? i : static_cast<size_t>(model::CulpritCode::Inconclusive)];
}

void IncidentDetector::apply_leader(Incident& inc) const {
  // leader_ must be set; observe() and restore() see to that before an incident is read or
  // written.
  const Held& h = held_[*leader_];
  inc.verdict = h.assessment.verdict;
  inc.culprit = h.assessment.culprit;
  inc.evidence = h.assessment.evidence;
  // Changes the incident's copy only; the slot keeps the evidence as it was assessed.
  if (h.loss_failed) mark_loss_failed(inc.evidence);
  inc.confidence = h.assessment.confidence;
  if (h.assessment.incident_class != model::IncidentKind::None) {
    inc.incident_class = h.assessment.incident_class;
  }
  // These are the peaks of the leader's own ticks, so the figures can fall when the lead changes.
  inc.peak = h.peak;
}

ZR_TICK_PATH IncidentOutcome IncidentDetector::observe(const model::Assessment& a, float latency,
                                                       float jitter, float loss, uint64_t now) {
  using Kind = IncidentOutcome::Kind;

  // The test now > *last_tick_ also keeps the unsigned subtraction from wrapping. The first tick,
  // or a clock that stood still or went back, counts as kNominalTickMs, and a long gap counts as
  // kMaxTickMs at most.
  const uint64_t tick_ms =
      last_tick_ && now > *last_tick_ ? std::min(now - *last_tick_, kMaxTickMs) : kNominalTickMs;
  last_tick_ = now;

  if (a.severity != model::Severity::Incident) {
    // Remembers the first clear tick of the run, which becomes the incident's end, not the later
    // tick that closes it.
    if (clear_ticks_ == 0) clear_since_ = now;
    ++clear_ticks_;
    bad_ticks_ = 0;
    bad_since_.reset();
    // A bad run that opened nothing is forgotten; an open incident keeps
    // what its culprits weighed.
    if (!open_) forget_held();
    if (open_ && clear_ticks_ >= kCloseAfter) {
      open_->end_ts = clear_since_.value_or(now);
      clear_since_.reset();
      forget_held();
      IncidentOutcome out{Kind::Closed, std::move(*open_)};
      // Moving the value out leaves the optional engaged, so without the reset the incident would
      // still count as open.
      open_.reset();
      return out;
    }
    return {};
  }

  if (bad_ticks_ == 0) {
    bad_since_ = now;
    if (!open_) forget_held();
  }
  ++bad_ticks_;
  clear_ticks_ = 0;
  clear_since_.reset();

  const Reading reading{loss, latency};
  Held& h = held_for(a.culprit);
  if (!h.seen) {
    h.seen = true;
    h.assessment = a;
    h.reading = reading;
    h.peak = first_peaks(latency, jitter, loss);
  } else {
    // Peaks rise with each tick of this culprit, even when its verdict is not taken over.
    raise_peaks(h.peak, latency, jitter, loss);
    if (takes_over(a, reading, h.assessment, h.reading)) {
      h.assessment = a;
      h.reading = reading;
    }
  }
  h.weight += weight_of(a.confidence, tick_ms);
  // Stays set until the slots are forgotten, so a later verdict whose loss check passed is still
  // shown as failed.
  if (fails_loss_check(a.evidence)) h.loss_failed = true;
  const size_t mine = static_cast<size_t>(&h - held_.data());
  // Only this tick's slot has gained weight, so comparing it with the leader is enough; a tie
  // keeps the leader. With 200 ms ticks, a leader holding 500 loses to a culprit of confidence 1.0
  // on that one's third tick (600).
  if (!leader_ || h.weight > held_[*leader_].weight) leader_ = mine;

  if (open_) {
    // Kept for comparison: a tick that only adds weight reports nothing.
    const Incident before = *open_;
    apply_leader(*open_);
    const bool changed =
        open_->verdict != before.verdict || open_->culprit != before.culprit ||
        open_->evidence != before.evidence || open_->confidence != before.confidence ||
        open_->incident_class != before.incident_class || !(open_->peak == before.peak);
    if (changed) return {Kind::Updated, *open_};
    return {};
  }

  if (bad_ticks_ < kOpenAfter) return {};

  Incident inc;
  // Dates the incident from the first bad tick of the run, not from the tick that reached
  // kOpenAfter.
  inc.start_ts = bad_since_.value_or(now);
  bad_since_.reset();
  inc.id = "incident-" + std::to_string(inc.start_ts) + "-" + std::to_string(next_number_);
  ++next_number_;
  apply_leader(inc);  // a leader without a class leaves Indeterminate
  // The detector keeps its own copy, as the outcome takes the original.
  open_ = inc;
  return {Kind::Opened, std::move(inc)};
}

void IncidentDetector::restore(Incident incident) {
  // An end time left from before would contradict an incident that is open again.
  incident.end_ts.reset();
  open_ = std::move(incident);
  bad_since_.reset();
  clear_since_.reset();
  // Makes the next tick weigh the nominal time rather than the gap since the last one observed.
  last_tick_.reset();
  bad_ticks_ = 0;
  clear_ticks_ = 0;
  forget_held();
  Held& h = held_for(open_->culprit);
  h.seen = true;
  h.assessment.verdict = open_->verdict;
  h.assessment.culprit = open_->culprit;
  h.assessment.evidence = open_->evidence;
  h.assessment.confidence = open_->confidence;
  h.assessment.severity = model::Severity::Incident;
  h.assessment.incident_class = open_->incident_class;
  // The incident holds no reading for its verdict, so its peaks stand in, with a latency of 0 when
  // none was measured.
  h.reading = Reading{open_->peak.loss_pct, open_->peak.latency_ms.value_or(0.0f)};
  h.peak = open_->peak;
  h.loss_failed = fails_loss_check(open_->evidence);
  // Starts the culprit with the weight of kOpenAfter nominal ticks at its confidence, so another
  // must outweigh that to take the lead.
  h.weight = weight_of(open_->confidence, kOpenAfter * kNominalTickMs);
  leader_ = static_cast<size_t>(&h - held_.data());
}

// Writes one line per item, such as "1|label" for a passed check and "0|label" for a failed one,
// with no newline at the end; an empty list gives an empty string.
std::string evidence_text(const std::vector<model::EvidenceItem>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += '\n';
    out += items[i].passed ? '1' : '0';
    out += '|';
    out += items[i].label;
  }
  return out;
}

}  // namespace zr::incident
