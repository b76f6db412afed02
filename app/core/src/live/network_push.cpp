/*
 * Translates the application's network description into the protobuf message for the service.
 * Radio figures that are not readings are left unset, so the receiver can tell "unknown" from a
 * number.
 */
#include "live/network_push.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace app::live {

namespace pb = ::korvanelle::v1;

namespace {
// Clamps before narrowing: a value beyond 32 bits becomes the nearest limit instead of wrapping to
// an unrelated number.
int32_t toI32(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}
}  // namespace

pb::NetworkContext networkContextMessage(const NetworkContextInfo& info) {
  pb::NetworkContext m;
  switch (info.kind) {
    case NetworkContextInfo::Kind::wifi: m.set_kind(pb::INTERFACE_KIND_WIFI); break;
    case NetworkContextInfo::Kind::ethernet: m.set_kind(pb::INTERFACE_KIND_ETHERNET); break;
    case NetworkContextInfo::Kind::other: m.set_kind(pb::INTERFACE_KIND_OTHER); break;
  }
  m.set_name(info.name);
  m.set_vpn(info.vpn);
  // Zero counts as no reading here, and so does a positive level.
  if (info.rssiDbm < 0) m.set_rssi_dbm(toI32(info.rssiDbm));
  if (info.noiseDbm < 0) m.set_noise_dbm(toI32(info.noiseDbm));
  if (info.channel >= 1) m.set_channel(toI32(info.channel));
  if (info.txRateMbps > 0) m.set_tx_rate_mbps(static_cast<float>(info.txRateMbps));
  return m;
}

}  // namespace app::live
