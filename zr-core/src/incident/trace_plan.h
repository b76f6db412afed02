// When an incident's path trace runs. A trace taken once the incident has
// opened often sees a network that has already healed (a short outage is
// over before its fifth bad tick is judged), so the trace starts on the
// first bad tick of a run, and the run's trace is given to the incident
// when the run opens one. A run that opens nothing leaves its trace unused
// (the trace is thrown away when it ends). A later run may take over a trace
// that is still probing, unclaimed and aimed where this run would aim:
// it is watching the network now. Only one trace starts per run, and runs
// start one at most every kFloorMs; a run that opens an incident without a
// trace of its own (the floor held it back) starts one when it opens. While
// an incident is open its later runs start none: it has its trace.
//
// Pure: the engine says what happened, the plan says what to do.
#pragma once

#include <cstdint>
#include <optional>

#include "incident/incident.h"

namespace zr::incident {

class TracePlan {
 public:
  static constexpr uint64_t kFloorMs = 10'000;

  struct Step {
    bool start = false;   // start a new trace towards this tick's target
    bool attach = false;  // give the latest trace to the incident that opened
    bool operator==(const Step&) const = default;
  };

  // One tick, after the detector judged it. `bad`: the tick was bad.
  // `decided`: the detector's outcome. `open`: an incident is open after
  // the tick. `latest_adoptable`: the latest trace is still probing, belongs
  // to no incident and aims where this tick's trace would.
  Step tick(bool bad, IncidentOutcome::Kind decided, bool open, bool latest_adoptable,
            uint64_t now_ms);

 private:
  bool in_run_ = false;
  bool run_has_trace_ = false;
  std::optional<uint64_t> last_start_;
};

}  // namespace zr::incident
