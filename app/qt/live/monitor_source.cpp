/*
 * Starts the network monitor and forwards each context it reports, converted, to the source's
 * onChange callback.
 */
#include "qt/live/monitor_source.h"

#include "core/netmon/context_message.h"

namespace app::qt {

void MonitorSource::start() {
  monitor_.onChange = [this](const netmon::Context& c) {
    if (onChange) onChange(netmon::toNetworkContextInfo(c));
  };
  monitor_.start();
}

}  // namespace app::qt
