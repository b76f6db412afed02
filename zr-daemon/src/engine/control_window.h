// The internet controls' own echoes over the last ticks, kept while the
// latency target is not one of the controls: then the controls measure a
// path apart from the reference host's, and the verdict can tell a slow or
// silent reference host from a slow or lossy connection.
//
// Plain values, no locking: the engine calls it under its own lock.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>

#include "engine/classify.h"
#include "engine/probe.h"

namespace zr::engine {

class ControlWindow {
 public:
  explicit ControlWindow(size_t ticks = 100) : capacity_(ticks) {}

  // One tick's control echoes. A tick whose latency echo stands for
  // control A empties the window: the controls are not independent then.
  void push(const ControlEchoes& controls);
  void clear() { ticks_.clear(); }

  // Loss and mean round trip of the control echoes in the window; none
  // while it is empty.
  std::optional<ControlFigures> figures() const;

 private:
  struct Tick {
    EchoResult a;
    EchoResult b;
  };
  size_t capacity_;
  std::deque<Tick> ticks_;
};

}  // namespace zr::engine
