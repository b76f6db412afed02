/*
 * Carries a network record in two steps, first into the model's value and then into the protobuf
 * message. The first step copies figures unchanged, zeros included; the second leaves out those
 * that mean unknown, so the receiver can tell a missing figure from a measured one.
 */
#include "core/netmon/context_message.h"

namespace app::netmon {

namespace pb = ::korvanelle::v1;

NetworkContextInfo toNetworkContextInfo(const Context& c) {
  NetworkContextInfo i;
  switch (c.kind) {
    case Context::NetworkKind::wifi: i.kind = NetworkContextInfo::Kind::wifi; break;
    case Context::NetworkKind::ethernet: i.kind = NetworkContextInfo::Kind::ethernet; break;
    case Context::NetworkKind::other: i.kind = NetworkContextInfo::Kind::other; break;
  }
  i.name = c.name;
  i.vpn = c.vpn;
  i.rssiDbm = c.rssiDbm;
  i.noiseDbm = c.noiseDbm;
  i.channel = c.channel;
  i.txRateMbps = c.txRateMbps;
  return i;
}

std::optional<pb::NetworkContext> networkContextMessage(
    const std::optional<NetworkContextInfo>& info) {
  if (!info) return std::nullopt;
  pb::NetworkContext m;
  switch (info->kind) {
    case NetworkContextInfo::Kind::wifi: m.set_kind(pb::INTERFACE_KIND_WIFI); break;
    case NetworkContextInfo::Kind::ethernet: m.set_kind(pb::INTERFACE_KIND_ETHERNET); break;
    case NetworkContextInfo::Kind::other: m.set_kind(pb::INTERFACE_KIND_OTHER); break;
  }
  m.set_name(info->name);
  m.set_vpn(info->vpn);
  // The record uses 0 for no reading, so 0 must not go out as a level. A reading of -61 is sent; 0
  // or 5 leaves the field unset.
  if (info->rssiDbm < 0) m.set_rssi_dbm(static_cast<int32_t>(info->rssiDbm));
  if (info->noiseDbm < 0) m.set_noise_dbm(static_cast<int32_t>(info->noiseDbm));
  if (info->channel >= 1) m.set_channel(static_cast<int32_t>(info->channel));
  if (info->txRateMbps > 0) m.set_tx_rate_mbps(static_cast<float>(info->txRateMbps));
  return m;
}

}  // namespace app::netmon
