// Reachability as the verdict judges it: from a span of ticks, not one.
//
// Under loss both internet controls miss together now and then, and the
// router's echo is lost now and then; one such tick is loss, not an
// outage. The internet counts as unreachable only once every control echo
// has failed for kSpan and at least kSpanTicks ticks in a row (one control
// reply ends the run), and the router only once, on top of that, its own
// echoes have gone unanswered just as long: no reply and no report of its
// own (RouterEcho::Reported). A tick whose controls answer proves the
// router forwards, so it ends the router's run too.
//
// Plain values, no locking: the engine calls it under its own lock.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/probe.h"

namespace zr::engine {

class ReachSpan {
 public:
  // About a second and several ticks: longer than the runs of joint misses
  // that loss makes at any loss a connection is still usable at, short
  // enough that an outage is named while it lasts.
  static constexpr uint64_t kSpanMs = 1000;
  static constexpr uint32_t kSpanTicks = 4;

  // The tick's reachability with internet_reachable and router_reachable
  // judged over the span; `now` is the tick's send time (epoch ms).
  Reachability judge(const ProbeTick& tick, uint64_t now);

  // Ticks in the current run without any control reply (this one included).
  uint32_t silent_ticks() const { return internet_.ticks; }

  void clear();

 private:
  struct Run {
    std::optional<uint64_t> since;  // send time of the run's first tick
    uint32_t ticks = 0;
    void add(uint64_t now) {
      if (!since) since = now;
      ++ticks;
    }
    void end() {
      since.reset();
      ticks = 0;
    }
    bool held(uint64_t now) const {
      return since && ticks >= kSpanTicks && now >= *since && now - *since >= kSpanMs;
    }
  };
  Run internet_;
  Run router_;
};

}  // namespace zr::engine
