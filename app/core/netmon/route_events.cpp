/*
 * Listens on a routing netlink socket and reduces what arrives to a count of changes plus two
 * flags, for overflow and failure. Opening subscribes the socket and hands its descriptor to the
 * object, which closes it on destruction. Draining reads datagrams until none wait and passes each
 * one to the counting function, which needs no socket.
 */
#include "core/netmon/route_events.h"

#include <errno.h>
#include <linux/rtnetlink.h>
#include <netlink/msg.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace app::netmon {

int countChanges(std::span<const uint8_t> datagram) {
  int count = 0;
  int remaining = static_cast<int>(datagram.size());
  auto* h = reinterpret_cast<nlmsghdr*>(const_cast<uint8_t*>(datagram.data()));
  // The check compares each message's claimed length with the bytes left, so counting stops at the
  // first damaged message and keeps what was counted before it.
  for (; nlmsg_ok(h, remaining); h = nlmsg_next(h, &remaining)) {
    switch (h->nlmsg_type) {
      case RTM_NEWLINK:
      case RTM_DELLINK:
        // The header check comes first because the attribute search starts behind the fixed link
        // part. A link message too short for that part counts as a change.
        if (nlmsg_valid_hdr(h, sizeof(ifinfomsg)) &&
            nlmsg_find_attr(h, sizeof(ifinfomsg), IFLA_WIRELESS) != nullptr) {
          break;
        }
        ++count;
        break;
      case RTM_NEWADDR:
      case RTM_DELADDR:
      case RTM_NEWROUTE:
      case RTM_DELROUTE:
        ++count;
        break;
      default:
        break;
    }
  }
  return count;
}

zr::util::Result<std::unique_ptr<RouteEvents>> RouteEvents::open(int receiveBuffer) {
  int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (fd < 0) return zr::util::err(std::string("socket: ") + std::strerror(errno));
  // Beyond the system's cap only with privileges; the capped size is the
  // best an ordinary user gets.
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &receiveBuffer, sizeof receiveBuffer) != 0) {
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  }
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE |
                    RTMGRP_IPV6_ROUTE;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    // The error text is taken before closing, since close may overwrite errno.
    std::string e = std::string("bind: ") + std::strerror(errno);
    ::close(fd);
    return zr::util::err(e);
  }
  // The constructor is private, so make_unique cannot be used here.
  return std::unique_ptr<RouteEvents>(new RouteEvents(fd));
}

RouteEvents::~RouteEvents() { ::close(fd_); }

DrainResult RouteEvents::drain() {
  DrainResult r;
  std::vector<uint8_t> buf(64 * 1024);
  for (;;) {
    ssize_t n = ::recv(fd_, buf.data(), buf.size(), MSG_DONTWAIT);
    if (n > 0) {
      r.changes += countChanges({buf.data(), static_cast<size_t>(n)});
      continue;
    }
    if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) break;
    if (errno == EINTR) continue;
    // Lost messages are no reason to stop: those still queued can be read, so the loop notes the
    // loss and goes on until the socket is empty.
    if (errno == ENOBUFS) {
      r.overflowed = true;
      continue;
    }
    r.failed = true;
    break;
  }
  return r;
}

}  // namespace app::netmon
