// The incident detector: turns the stream of per-tick assessments into
// incidents. An incident opens on the 5th bad tick in a row (starting at
// the first of them) and closes on the 8th clear tick in a row (ending at
// the first of them). Only Severity::Incident is bad; Degraded counts as clear.
//
// An incident names the party that held for most of it, not the one a
// single confident tick named first: every bad tick adds its confidence ×
// its duration to its culprit's weight, and the heaviest culprit (the one
// already named keeps its place on a tie) supplies the verdict. That
// culprit's verdict is its most confident one, and among equally confident
// ones of the same class the one with the worst reading (higher loss, or
// higher latency at equal loss), so the verdict's own figure names what it
// reached; its peaks are the worst figures of that culprit's ticks. Its
// evidence comes with that verdict, except the loss check: once any bad
// tick of that culprit failed it, it stays failed. When the leading
// culprit, or anything of what it supplies, changes, the open incident is
// handed out again (Updated).
//
// The weight counts from the run that opened the incident until it closes;
// a bad run that opens nothing is forgotten with its weights. A tick's
// duration is the time since the previous tick, at most kMaxTickMs (a
// stalled or paused service does not make its next tick weigh hours), and
// kNominalTickMs for the first tick the detector sees.
#pragma once

#include <array>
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

// The figures a verdict was judged on.
struct Reading {
  float loss_pct = 0.0f;
  float latency_ms = 0.0f;  // 0 when there is none

  // Higher loss, or higher latency at equal loss. NaN is never worse.
  bool worse_than(const Reading& o) const {
    return loss_pct > o.loss_pct || (loss_pct == o.loss_pct && latency_ms > o.latency_ms);
  }
};

class IncidentDetector {
 public:
  static constexpr uint32_t kOpenAfter = 5;
  static constexpr uint32_t kCloseAfter = 8;
  static constexpr uint64_t kNominalTickMs = 200;
  static constexpr uint64_t kMaxTickMs = 5'000;

  // One tick: the assessment and the figures the classifier handed over
  // (latency 0 when there is none), now in epoch milliseconds.
  IncidentOutcome observe(const model::Assessment& a, float latency_ms, float jitter_ms,
                          float loss_pct, uint64_t now_ms);

  bool is_open() const { return open_.has_value(); }
  const std::optional<Incident>& open_incident() const { return open_; }

  // Continues an incident left open by an earlier run. Forgets the current
  // runs; keeps the running number (ids stay distinct by their start time).
  // What it weighed is not stored: it counts as having held for the run
  // that opened it, so another culprit must hold longer after the restart
  // to take its place. The figures its verdict was judged on are not stored
  // either: they are taken to be its peaks, so only a reading beyond them
  // replaces an equally confident verdict.
  void restore(Incident incident);

 private:
  // What one culprit's bad ticks added up to.
  struct Held {
    bool seen = false;
    double weight = 0.0;           // confidence × milliseconds
    model::Assessment assessment;  // its most confident, worst reading
    Reading reading;               // assessment's
    Peaks peak;
    bool loss_failed = false;  // one of its ticks failed the loss check
  };
  static constexpr size_t kCulprits = 6;

  void forget_held();
  Held& held_for(model::CulpritCode culprit);
  // Applies the leading culprit's verdict, evidence and peaks to `inc`.
  void apply_leader(Incident& inc) const;

  std::optional<uint64_t> bad_since_;
  std::optional<uint64_t> clear_since_;
  std::optional<uint64_t> last_tick_;
  std::optional<Incident> open_;
  std::array<Held, kCulprits> held_;
  std::optional<size_t> leader_;  // index into held_
  uint64_t next_number_ = 1;
  uint32_t bad_ticks_ = 0;
  uint32_t clear_ticks_ = 0;
};

// Evidence as stored beside an incident: one "{0|1}|{label}" line per item,
// joined by line feeds.
// The store reads it back (store/evidence.h).
std::string evidence_text(const std::vector<model::EvidenceItem>& items);

}  // namespace zr::incident
