// The watcher that recognises a running game, call or cloud-gaming
// application and the server it talks to. The live model fills both slots
// and then calls start(); start() reports "nothing detected" at once and
// polls from then on. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/appmodel/realtime.h"

namespace app::live {

class RealtimeAppWatcher {
 public:
  virtual ~RealtimeAppWatcher() = default;

  // The confirmed server endpoint changed; empty label and host with port 0
  // when there no longer is one.
  std::function<void(const std::string& label, const std::string& host, uint32_t port)> onTarget;
  // The detection changed; none when no realtime application runs.
  std::function<void(const std::optional<RealtimeDetection>&)> onDetection;

  virtual void start() = 0;
};

}  // namespace app::live
