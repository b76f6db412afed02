// The incident detector: turns the stream of per-tick assessments into
// incidents. An incident opens on the 5th bad tick in a row (starting at
// the first of them) and closes on the 8th clear tick in a row (ending at
// the first of them). Only Severity::Incident is bad; Degraded counts as clear.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/assessment.h"

namespace zr::incident {

struct Peaks {
  std::optional<float> latency_ms;  // highest latency above 0
  float jitter_ms = 0.0f;
  float loss_pct = 0.0f;

  bool operator==(const Peaks&) const = default;
};

struct Incident {
  std::optional<uint64_t> end_ts;  // absent while open
  std::string id;                  // "incident-{start_ts}-{number}"
  std::string verdict;
  model::CulpritCode culprit = model::CulpritCode::Inconclusive;
  std::vector<model::EvidenceItem> evidence;
  Peaks peak;
  uint64_t start_ts = 0;
  float confidence = 0.0f;
  model::IncidentKind incident_class = model::IncidentKind::Indeterminate;
};

struct IncidentOutcome {
  enum class Kind { Opened, Updated, Closed, Nothing };
  Kind kind = Kind::Nothing;
  Incident incident;  // a copy; meaningful unless kind is Nothing
};

class IncidentDetector {
 public:
  static constexpr uint32_t kOpenAfter = 5;
  static constexpr uint32_t kCloseAfter = 8;

  // One tick: the assessment and the figures the classifier handed over
  // (latency 0 when there is none), now in epoch milliseconds.
  IncidentOutcome observe(const model::Assessment& a, float latency_ms, float jitter_ms,
                          float loss_pct, uint64_t now_ms);

  bool is_open() const { return open_.has_value(); }
  const std::optional<Incident>& open_incident() const { return open_; }

  // Continues an incident left open by an earlier run. Forgets the current
  // runs; keeps the running number (ids stay distinct by their start time).
  void restore(Incident incident);

 private:
  std::optional<uint64_t> bad_since_;
  std::optional<uint64_t> clear_since_;
  std::optional<Incident> open_;
  std::optional<model::Assessment> best_;
  std::optional<Peaks> pending_peak_;
  uint64_t next_number_ = 1;
  uint32_t bad_ticks_ = 0;
  uint32_t clear_ticks_ = 0;
};

// Evidence as stored beside an incident: one "{0|1}|{label}" line per item,
// joined by line feeds.
// The store reads it back (store/evidence.h).
std::string evidence_text(const std::vector<model::EvidenceItem>& items);

}  // namespace zr::incident
