// Stand-ins for the live model's two sources on the running system: the
// realtime-app watcher and the network-context source. The test calls their
// slots itself.
#pragma once

#include "core/live/network_source.h"
#include "core/live/realtime_watcher.h"

namespace app::testing {

// Reports "nothing detected" at start(), as the real watcher does.
struct FakeWatcher final : live::RealtimeAppWatcher {
  int starts = 0;
  void start() override {
    ++starts;
    if (onDetection) onDetection(std::nullopt);
  }
};

// Reports nothing until the test calls onChange.
struct FakeNetwork final : live::NetworkContextSource {
  int starts = 0;
  void start() override { ++starts; }
};

}  // namespace app::testing
