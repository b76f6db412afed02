// The socket tables of the caller's own network namespace, asked of the
// kernel through NETLINK_SOCK_DIAG (inet_diag) instead of read from
// /proc/net/{tcp,tcp6,udp,udp6}.
//
// Both are views of the same kernel tables and give the same facts per
// socket: its inode, its TCP state, its remote address and port. The text
// files cost far more: the kernel formats every socket of the namespace as
// a line, hands out at most a page per read, and for UDP walks its table
// from the start again for every page. Here the records are binary, TCP is
// filtered to established connections in the kernel, and both address
// families of TCP come from one walk of the connection table.
//
// A socket can only ask about the namespace it was made in, so other
// namespaces are still read from /proc/<pid>/net; so is any protocol whose
// dump fails (no netlink, a diag module that cannot be loaded).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "detect/endpoint.h"
#include "socket_table.h"

namespace app::detect::sys {

enum class DiagStatus { more, done, failed };

// Decodes one datagram of dump replies as recv() returned it, adding the
// sockets with a remote end to `table` by the rules of parseSocketRow: UDP
// with a remote port, TCP established, never inode 0. `done` once the
// dump's end is in the datagram; `failed` on an error reply or a damaged
// or truncated message (the rows added before it are then not to be
// trusted as a whole table).
DiagStatus addDiagReplies(std::span<const std::byte> datagram, Transport transport,
                          SocketTable& table);

// Every socket of `transport` (IPv4 and IPv6) in the caller's network
// namespace that has a remote end; none when the kernel could not be asked
// or a reply could not be read.
std::optional<SocketTable> dumpSocketTable(Transport transport);

}  // namespace app::detect::sys
