// /proc/net tables: the route table the service reads for its gateway, the
// socket tables the application reads for a game's server, and the wireless
// table for signal and noise. The first byte picks which table kind the
// rest is read as, so one corpus serves them all.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/detect/endpoint.h"
#include "core/netmon/proc_wireless.h"
#include "platform/detect/socket_table.h"
#include "probe/gateway.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t pick = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  using app::detect::Transport;
  switch (pick % 4) {
    case 0:
      (void)zr::probe::proc_route_gateway(text);
      break;
    case 1:
    case 2: {
      const Transport transport = pick % 4 == 1 ? Transport::tcp : Transport::udp;
      const bool ipv6 = pick & 4;
      app::detect::sys::SocketTable table;
      app::detect::sys::addSocketRows(text, transport, ipv6, table);
      for (const auto& [inode, remote] : table) (void)app::detect::sys::endpointOf(remote);
      break;
    }
    case 3:
      (void)app::netmon::parseProcWireless(text, "wlan0");
      (void)app::netmon::parseProcWireless(text, "");
      break;
  }
  return 0;
}
