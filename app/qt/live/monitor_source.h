// The live model's network-context source on the running system: the
// network monitor, its records handed over as the model's
// NetworkContextInfo.
#pragma once

#include "core/live/network_source.h"
#include "qt/netmon/network_monitor.h"

namespace app::qt {

class MonitorSource final : public live::NetworkContextSource {
 public:
  void start() override;

 private:
  NetworkMonitor monitor_;
};

}  // namespace app::qt
