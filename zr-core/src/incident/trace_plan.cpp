/*
 * Decides each tick from the run flags and the time of the last start; a clear tick ends the run
 * but keeps that time, so the floor spans runs.
 */
#include "incident/trace_plan.h"

namespace zr::incident {

TracePlan::Step TracePlan::tick(bool bad, IncidentOutcome::Kind decided, bool open,
                                bool latest_adoptable, uint64_t now) {
  using Kind = IncidentOutcome::Kind;
  Step step;
  if (!bad) {
    in_run_ = false;
    run_has_trace_ = false;
    return step;
  }
  const bool opened = decided == Kind::Opened;
  if (!in_run_) {
    in_run_ = true;
    run_has_trace_ = false;
    // A run inside an open incident adds nothing to the incident's trace.
    if (!open || opened) {
      if (latest_adoptable) {
        // Taking over a trace leaves last_start_ alone: the floor counts from real starts.
        run_has_trace_ = true;
      } else if (!last_start_ || now < *last_start_ || now - *last_start_ >= kFloorMs) {
        step.start = true;
        run_has_trace_ = true;
        last_start_ = now;
      }
    }
  }
  if (opened) {
    // The floor is not asked here: after a start at 0, a run opening at 1400 still starts.
    if (!run_has_trace_) {
      step.start = true;
      run_has_trace_ = true;
      last_start_ = now;
    }
    step.attach = true;
  }
  return step;
}

}  // namespace zr::incident
