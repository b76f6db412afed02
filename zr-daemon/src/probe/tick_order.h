// Puts finished ticks back in the order they were started.
//
// A tick's echoes go out on schedule and the tick finishes when its last
// echo is answered or its wait ends, so a tick whose reply is lost finishes
// after later ones that were answered. The engine takes ticks in send
// order (its windows, its runs of failures and its stored samples are
// sequences in time), so a finished tick waits here until every tick
// started before it has finished too.
//
// Single-threaded: the monitoring loop calls it from its own executor.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include "engine/probe.h"

namespace zr::probe {

class TickOrder {
 public:
  // A tick starts; the number to finish it by.
  uint64_t start();
  // The tick `number` finished with `tick`. Unknown numbers are ignored.
  void finish(uint64_t number, const engine::ProbeTick& tick);
  // The oldest started tick, once it has finished (taking it out); none
  // while it still waits.
  std::optional<engine::ProbeTick> next_ready();
  // Ticks started and not yet taken.
  size_t waiting() const { return slots_.size(); }

 private:
  struct Slot {
    uint64_t number = 0;
    std::optional<engine::ProbeTick> tick;
  };
  uint64_t next_ = 1;
  std::deque<Slot> slots_;  // oldest first; numbers ascend without gaps
};

}  // namespace zr::probe
