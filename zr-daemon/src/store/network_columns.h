// The network context as the incidents and sessions tables keep it: four
// columns, net_kind, net_name, net_vpn and net_rssi, in that order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "korvanelle/v1/korvanelle.pb.h"
#include "store/db.h"

namespace zr::store {

// Binds `network` to the parameters `first` .. `first` + 3: kind, name,
// tunnel flag as 0 or 1, and the signal (NULL when it has none). Without a
// network all four are NULL. Noise, channel and transmit rate are not kept.
void bind_network_columns(Stmt& stmt, int first, const korvanelle::v1::NetworkContext* network);

// The context read back: present exactly when `kind` is not NULL; a NULL
// name reads as "", a NULL tunnel flag as false; the signal as stored;
// noise, channel and transmit rate absent.
std::optional<korvanelle::v1::NetworkContext> network_from_columns(const std::optional<int32_t>& kind,
                                                                   const std::optional<std::string>& name,
                                                                   const std::optional<bool>& vpn,
                                                                   const std::optional<int32_t>& rssi);

}  // namespace zr::store
