#include "sock_diag.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace app::detect::sys {
namespace {

void addRecord(const inet_diag_msg& m, Transport transport, SocketTable& table) {
  if (m.idiag_family != AF_INET && m.idiag_family != AF_INET6) return;
  if (transport == Transport::tcp && m.idiag_state != TCP_ESTABLISHED) return;
  const uint16_t port = ntohs(m.id.idiag_dport);
  // Unconnected or listening; an inode of 0 is a connection not yet
  // accepted, which belongs to no descriptor.
  if (port == 0 || m.idiag_inode == 0) return;
  RemoteEnd remote;
  remote.ipv6 = m.idiag_family == AF_INET6;
  // Already in network order, unlike the host-order words of the text
  // tables.
  std::memcpy(remote.address.data(), m.id.idiag_dst, remote.ipv6 ? 16 : 4);
  remote.port = port;
  remote.transport = transport;
  table.emplace(m.idiag_inode, remote);
}

// Sends one dump request and reads its replies into `table`.
bool runDump(int fd, uint16_t type, const void* request, size_t size, Transport transport,
             SocketTable& table) {
  struct {
    nlmsghdr header;
    std::byte body[sizeof(inet_diag_req_v2) > sizeof(inet_diag_req) ? sizeof(inet_diag_req_v2)
                                                                     : sizeof(inet_diag_req)];
  } message{};
  message.header.nlmsg_len = static_cast<uint32_t>(NLMSG_LENGTH(size));
  message.header.nlmsg_type = type;
  message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  std::memcpy(message.body, request, size);
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd, &message, message.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) < 0) {
    return false;
  }
  // A dump datagram is at most 32 KiB; MSG_TRUNC reports a longer one.
  std::vector<std::byte> buffer(65536);
  for (;;) {
    const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), MSG_TRUNC);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || static_cast<size_t>(n) > buffer.size()) return false;
    switch (addDiagReplies(std::span(buffer.data(), static_cast<size_t>(n)), transport, table)) {
      case DiagStatus::more:
        continue;
      case DiagStatus::done:
        return true;
      case DiagStatus::failed:
        return false;
    }
  }
}

}  // namespace

DiagStatus addDiagReplies(std::span<const std::byte> datagram, Transport transport,
                          SocketTable& table) {
  while (!datagram.empty()) {
    nlmsghdr header;
    if (datagram.size() < sizeof header) return DiagStatus::failed;
    std::memcpy(&header, datagram.data(), sizeof header);
    if (header.nlmsg_len < sizeof header || header.nlmsg_len > datagram.size()) {
      return DiagStatus::failed;
    }
    // Set when the tables changed under a dump the kernel could not keep
    // consistent: the whole reading is discarded rather than half used.
    if (header.nlmsg_flags & NLM_F_DUMP_INTR) return DiagStatus::failed;
    const auto payload = datagram.subspan(NLMSG_HDRLEN, header.nlmsg_len - NLMSG_HDRLEN);
    switch (header.nlmsg_type) {
      case NLMSG_DONE: {
        // The dump's own result follows the header; negative if it failed.
        int result = 0;
        if (payload.size() >= sizeof result) std::memcpy(&result, payload.data(), sizeof result);
        return result < 0 ? DiagStatus::failed : DiagStatus::done;
      }
      case NLMSG_ERROR:
        return DiagStatus::failed;
      case SOCK_DIAG_BY_FAMILY:
      case TCPDIAG_GETSOCK: {
        inet_diag_msg m;
        if (payload.size() < sizeof m) return DiagStatus::failed;
        std::memcpy(&m, payload.data(), sizeof m);
        addRecord(m, transport, table);
        break;
      }
      default:
        break;
    }
    const size_t step = NLMSG_ALIGN(header.nlmsg_len);
    if (step >= datagram.size()) break;
    datagram = datagram.subspan(step);
  }
  return DiagStatus::more;
}

std::optional<SocketTable> dumpSocketTable(Transport transport) {
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return std::nullopt;
  // A dump is answered at once; the limit only keeps a broken kernel from
  // stalling the watcher's thread.
  timeval limit{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  SocketTable table;
  bool ok = false;
  if (transport == Transport::tcp) {
    // The older request form is the one that accepts AF_UNSPEC, so both
    // families come from a single walk of the connection hash table, whose
    // size follows the machine's memory rather than the sockets it holds.
    inet_diag_req request{};
    request.idiag_family = AF_UNSPEC;
    request.idiag_states = 1u << TCP_ESTABLISHED;
    ok = runDump(fd, TCPDIAG_GETSOCK, &request, sizeof request, transport, table);
  } else {
    ok = true;
    for (const uint8_t family : {uint8_t{AF_INET}, uint8_t{AF_INET6}}) {
      inet_diag_req_v2 request{};
      request.sdiag_family = family;
      request.sdiag_protocol = IPPROTO_UDP;
      request.idiag_states = ~0u;  // unconnected ones are dropped by their port, as in the text
      ok = ok && runDump(fd, SOCK_DIAG_BY_FAMILY, &request, sizeof request, transport, table);
    }
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  return table;
}

}  // namespace app::detect::sys
