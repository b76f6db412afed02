// The kernel's socket tables (/proc/<pid>/net/{tcp,tcp6,udp,udp6}) as a map
// from socket inode to the remote end that socket contributes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/detect/endpoint.h"

namespace app::detect::sys {

// A socket's remote end as the table holds it; made into text only when a
// process of interest owns the socket.
struct RemoteEnd {
  std::array<uint8_t, 16> address{};  // network order; IPv4 in the first 4 bytes
  uint16_t port = 0;
  bool ipv6 = false;
  Transport transport = Transport::udp;
};

struct SocketRow {
  uint64_t inode = 0;
  RemoteEnd remote;
};

// One row of a table. Gives a remote end only for a UDP socket with a
// remote port, or a TCP connection in state 01 (established). Addresses are
// 32-bit words printed in host byte order; the port is printed in host
// order already. Header rows, damaged rows and sockets without a remote end
// give none.
std::optional<SocketRow> parseSocketRow(std::string_view line, Transport transport, bool ipv6);

// The endpoint of a remote end. An IPv4-mapped IPv6 peer is written as IPv4:
// it is an IPv4 server, for the public-address filter and for the service.
Endpoint endpointOf(const RemoteEnd& remote);

using SocketTable = std::unordered_map<uint64_t, RemoteEnd>;

// Adds every endpoint row of one table file's text.
void addSocketRows(std::string_view text, Transport transport, bool ipv6, SocketTable& table);

// The four tables of the network namespace seen through `netDir` (such as
// "/proc/1234/net"); a file that cannot be read adds nothing.
SocketTable loadSocketTables(const std::string& netDir);
// The same for the folder `netDir` under the open folder `dirFd`, reading
// through `buffer` (kept by the caller so its capacity is reused).
SocketTable loadSocketTablesAt(int dirFd, const std::string& netDir, std::string& buffer);

}  // namespace app::detect::sys
