#include "incident/incident.h"

#include <string_view>
#include <utility>

namespace zr::incident {

namespace {

// Raises each figure this tick exceeds; returns whether any rose.
bool raise_peaks(Peaks& p, float latency, float jitter, float loss) {
  bool changed = false;
  if (latency > 0.0f && (!p.latency_ms || latency > *p.latency_ms)) {
    p.latency_ms = latency;
    changed = true;
  }
  if (jitter > p.jitter_ms) {
    p.jitter_ms = jitter;
    changed = true;
  }
  if (loss > p.loss_pct) {
    p.loss_pct = loss;
    changed = true;
  }
  return changed;
}

Peaks first_peaks(float latency, float jitter, float loss) {
  Peaks p;
  if (latency > 0.0f) p.latency_ms = latency;
  p.jitter_ms = jitter;
  p.loss_pct = loss;
  return p;
}

// Whether a tick's verdict takes the place of the one held: strictly more
// confident, or as confident about the same party and class with a worse
// reading (an equal confidence otherwise keeps the earlier verdict).
bool takes_over(const model::Assessment& a, const Reading& r, float confidence, model::CulpritCode culprit,
                model::IncidentKind cls, const Reading& held) {
  if (a.confidence > confidence) return true;
  return a.confidence == confidence && a.culprit == culprit && a.incident_class == cls && r.worse_than(held);
}

bool fails_loss_check(const std::vector<model::EvidenceItem>& evidence) {
  for (const auto& e : evidence) {
    if (e.label == model::kLossEvidenceLabel && !e.passed) return true;
  }
  return false;
}

// Marks the loss check failed; returns whether it was shown passed.
bool mark_loss_failed(std::vector<model::EvidenceItem>& evidence) {
  bool changed = false;
  for (auto& e : evidence) {
    if (e.label == model::kLossEvidenceLabel && e.passed) {
      e.passed = false;
      changed = true;
    }
  }
  return changed;
}

}  // namespace

IncidentOutcome IncidentDetector::observe(const model::Assessment& a, float latency, float jitter,
                                          float loss, uint64_t now) {
  using Kind = IncidentOutcome::Kind;

  if (a.severity != model::Severity::Incident) {
    if (clear_ticks_ == 0) clear_since_ = now;
    ++clear_ticks_;
    bad_ticks_ = 0;
    bad_since_.reset();
    pending_peak_.reset();
    best_.reset();
    if (!open_) loss_failed_ = false;
    if (open_ && clear_ticks_ >= kCloseAfter) {
      open_->end_ts = clear_since_.value_or(now);
      clear_since_.reset();
      loss_failed_ = false;
      IncidentOutcome out{Kind::Closed, std::move(*open_)};
      open_.reset();
      return out;
    }
    return {};
  }

  const Reading reading{loss, latency};
  if (bad_ticks_ == 0) {
    bad_since_ = now;
    if (!open_) {
      pending_peak_ = first_peaks(latency, jitter, loss);
      best_ = a;
      best_reading_ = reading;
      loss_failed_ = false;
    }
  } else if (!open_) {
    if (pending_peak_) raise_peaks(*pending_peak_, latency, jitter, loss);
    if (!best_ ||
        takes_over(a, reading, best_->confidence, best_->culprit, best_->incident_class, best_reading_)) {
      best_ = a;
      best_reading_ = reading;
    }
  }
  ++bad_ticks_;
  clear_ticks_ = 0;
  clear_since_.reset();
  if (fails_loss_check(a.evidence)) loss_failed_ = true;

  if (open_) {
    bool changed = raise_peaks(open_->peak, latency, jitter, loss);
    if (a.confidence > open_->confidence) {
      open_->confidence = a.confidence;
      open_->verdict = a.verdict;
      open_->culprit = a.culprit;
      open_->evidence = a.evidence;
      if (a.incident_class != model::IncidentKind::None) open_->incident_class = a.incident_class;
      verdict_reading_ = reading;
      changed = true;
    } else if (takes_over(a, reading, open_->confidence, open_->culprit, open_->incident_class,
                          verdict_reading_)) {
      verdict_reading_ = reading;
      if (open_->verdict != a.verdict || open_->evidence != a.evidence) {
        open_->verdict = a.verdict;
        open_->evidence = a.evidence;
        changed = true;
      }
    }
    if (loss_failed_ && mark_loss_failed(open_->evidence)) changed = true;
    if (changed) return {Kind::Updated, *open_};
    return {};
  }

  if (bad_ticks_ < kOpenAfter) return {};

  Incident inc;
  inc.start_ts = bad_since_.value_or(now);
  bad_since_.reset();
  inc.peak = pending_peak_ ? std::move(*pending_peak_) : first_peaks(latency, jitter, loss);
  pending_peak_.reset();
  const model::Assessment chosen = best_ ? std::move(*best_) : a;
  verdict_reading_ = best_ ? best_reading_ : reading;
  best_.reset();
  inc.id = "incident-" + std::to_string(inc.start_ts) + "-" + std::to_string(next_number_);
  ++next_number_;
  inc.incident_class = chosen.incident_class == model::IncidentKind::None
                           ? model::IncidentKind::Indeterminate
                           : chosen.incident_class;
  inc.verdict = chosen.verdict;
  inc.culprit = chosen.culprit;
  inc.evidence = chosen.evidence;
  if (loss_failed_) mark_loss_failed(inc.evidence);
  inc.confidence = chosen.confidence;
  open_ = inc;
  return {Kind::Opened, std::move(inc)};
}

void IncidentDetector::restore(Incident incident) {
  incident.end_ts.reset();
  open_ = std::move(incident);
  bad_since_.reset();
  clear_since_.reset();
  bad_ticks_ = 0;
  clear_ticks_ = 0;
  pending_peak_.reset();
  best_.reset();
  verdict_reading_ = Reading{open_->peak.loss_pct, open_->peak.latency_ms.value_or(0.0f)};
  loss_failed_ = fails_loss_check(open_->evidence);
}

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
