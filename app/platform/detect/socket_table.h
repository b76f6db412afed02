// The kernel's socket tables (/proc/<pid>/net/{tcp,tcp6,udp,udp6}) as a map
// from socket inode to the remote end that socket contributes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "detect/endpoint.h"

namespace app::detect::sys {

struct SocketRow {
  uint64_t inode = 0;
  Endpoint remote;
};

// One row of a table. Gives an endpoint only for a UDP socket with a
// remote port, or a TCP connection in state 01 (established). Addresses are
// 32-bit words printed in host byte order; the port is printed in host
// order already. An IPv4-mapped IPv6 peer is written as IPv4. Header rows,
// damaged rows and sockets without a remote end give none.
std::optional<SocketRow> parseSocketRow(std::string_view line, Transport transport, bool ipv6);

using SocketTable = std::unordered_map<uint64_t, Endpoint>;

// Adds every endpoint row of one table file's text.
void addSocketRows(std::string_view text, Transport transport, bool ipv6, SocketTable& table);

// The four tables of the network namespace seen through `netDir` (such as
// "/proc/1234/net"); a file that cannot be read adds nothing.
SocketTable loadSocketTables(const std::string& netDir);
// The same for the folder `netDir` under the open folder `dirFd`, reading
// through `buffer` (kept by the caller so its capacity is reused).
SocketTable loadSocketTablesAt(int dirFd, const std::string& netDir, std::string& buffer);

}  // namespace app::detect::sys
