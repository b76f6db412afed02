// The message that hands the network in use to the service. The service
// keeps it only in memory, so it is sent again after a restart.
#pragma once

#include "korvanelle/v1/korvanelle.pb.h"
#include "model/types.h"

namespace app::live {

// Kind 1 Wi-Fi, 2 Ethernet, 3 other; name and VPN flag always. The radio
// figures have explicit presence and are set only when they are readings:
// signal and noise below 0, a channel of at least 1, a rate above 0.
::korvanelle::v1::NetworkContext networkContextMessage(const NetworkContextInfo& info);

}  // namespace app::live
