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
    if (open_ && clear_ticks_ >= kCloseAfter) {
      open_->end_ts = clear_since_.value_or(now);
      clear_since_.reset();
      IncidentOutcome out{Kind::Closed, std::move(*open_)};
      open_.reset();
      return out;
    }
    return {};
  }

  if (bad_ticks_ == 0) {
    bad_since_ = now;
    if (!open_) {
      pending_peak_ = first_peaks(latency, jitter, loss);
      best_ = a;
    }
  } else if (!open_) {
    if (pending_peak_) raise_peaks(*pending_peak_, latency, jitter, loss);
    // An equal confidence keeps the earlier assessment.
    if (!best_ || a.confidence > best_->confidence) best_ = a;
  }
  ++bad_ticks_;
  clear_ticks_ = 0;
  clear_since_.reset();

  if (open_) {
    bool changed = raise_peaks(open_->peak, latency, jitter, loss);
    if (a.confidence > open_->confidence) {
      open_->confidence = a.confidence;
      open_->verdict = a.verdict;
      open_->culprit = a.culprit;
      open_->evidence = a.evidence;
      if (a.incident_class != model::IncidentKind::None) open_->incident_class = a.incident_class;
      changed = true;
    }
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
  best_.reset();
  inc.id = "incident-" + std::to_string(inc.start_ts) + "-" + std::to_string(next_number_);
  ++next_number_;
  inc.incident_class = chosen.incident_class == model::IncidentKind::None
                           ? model::IncidentKind::Indeterminate
                           : chosen.incident_class;
  inc.verdict = chosen.verdict;
  inc.culprit = chosen.culprit;
  inc.evidence = chosen.evidence;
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
