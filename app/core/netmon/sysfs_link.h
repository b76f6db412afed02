// Classifies a network interface from its sysfs folder (/sys/class/net/NAME):
//   - Wi-Fi when it has a "phy80211" link or a "wireless" folder;
//   - otherwise Ethernet when "type" is 1 (ARPHRD_ETHER, which includes
//     virtual Ethernet such as veth);
//   - otherwise other.
// It is a tunnel when "type" is 65534 (tun, WireGuard) or 512 (PPP), or
// when it has a "tun_flags" file (tun and tap devices).
// A missing folder or unreadable type classifies as other, not a tunnel.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/netmon/observation.h"

namespace app::netmon {

inline constexpr const char* kSysClassNet = "/sys/class/net";

LinkClass classifyLink(const std::filesystem::path& classNetDir, std::string_view name);

}  // namespace app::netmon
