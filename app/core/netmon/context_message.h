// The monitor's record on its way to the service: first the live model's
// NetworkContextInfo (what EngineClient.networkContext holds), then the
// korvanelle.v1.NetworkContext that pushNetworkContext sends.
#pragma once

#include <optional>

#include "core/appmodel/types.h"
#include "core/netmon/context.h"
#include "korvanelle/v1/korvanelle.pb.h"

namespace app::netmon {

// Field by field; the kinds map case by case.
NetworkContextInfo toNetworkContextInfo(const Context& c);

// Absent while the model holds no record (nothing is sent then). Kind 1
// Wi-Fi, 2 Ethernet, 3 other; the signal and noise only when below 0, the
// channel only when at least 1, the transmit rate only when above 0; the
// rest stays absent.
std::optional<korvanelle::v1::NetworkContext> networkContextMessage(
    const std::optional<NetworkContextInfo>& info);

}  // namespace app::netmon
