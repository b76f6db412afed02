#include "pathtrace/ttl_trace.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstring>

#include "echo/fd.h"

namespace zr::pathtrace {

namespace {

using Clock = std::chrono::steady_clock;

enum class Drain { kNothing, kMatched };

// Reads the whole error queue; fills `hop` from the first entry that is our
// time-exceeded report.
Drain drain_errors(int fd, uint16_t id, uint16_t seq, Clock::time_point start, PathHop& hop) {
  for (;;) {
    uint8_t data[512];
    uint8_t control[512];
    sockaddr_in from{};
    iovec iov{data, sizeof data};
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n = ::recvmsg(fd, &msg, MSG_ERRQUEUE | MSG_DONTWAIT);
    if (n < 0) return Drain::kNothing;  // queue empty (EAGAIN) or unreadable
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level != SOL_IP || c->cmsg_type != IP_RECVERR) continue;
      sock_extended_err ee;
      std::memcpy(&ee, CMSG_DATA(c), sizeof ee);
      if (!is_our_time_exceeded(ee, {data, static_cast<size_t>(n)}, id, seq)) continue;
      hop.rtt_ms = probe::rtt_millis(Clock::now() - start);
      // The router is the offender; msg_name holds our own destination.
      const auto* off = reinterpret_cast<const sockaddr*>(
          CMSG_DATA(c) + sizeof(sock_extended_err));
      if (c->cmsg_len >= CMSG_LEN(sizeof(sock_extended_err) + sizeof(sockaddr_in)) &&
          off->sa_family == AF_INET) {
        sockaddr_in sin;
        std::memcpy(&sin, off, sizeof sin);
        hop.addr = octets(ntohl(sin.sin_addr.s_addr));
      }
      return Drain::kMatched;
    }
  }
}

PathHop trace_hop(probe::Ipv4 target, uint16_t ident, uint8_t ttl,
                   std::chrono::nanoseconds timeout) {
  PathHop hop;
  hop.ttl = ttl;
  probe::Fd s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP));
  if (s.fd < 0) return hop;
  int ttl_opt = ttl;
  int on = 1;
  if (::setsockopt(s.fd, IPPROTO_IP, IP_TTL, &ttl_opt, sizeof ttl_opt) != 0 ||
      ::setsockopt(s.fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on) != 0) {
    return hop;
  }
  uint16_t seq = trace_seq(ttl);
  auto request = probe::build_echo_request(ident, seq);
  sockaddr_in to = probe::to_sockaddr(target);
  auto start = Clock::now();
  if (::sendto(s.fd, request.data(), request.size(), MSG_NOSIGNAL,
               reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) {
    return hop;
  }
  sockaddr_in self{};
  socklen_t self_len = sizeof self;
  if (::getsockname(s.fd, reinterpret_cast<sockaddr*>(&self), &self_len) != 0) return hop;
  uint16_t id = ntohs(self.sin_port);

  auto deadline = start + timeout;
  for (;;) {
    int wait = probe::remaining_ms(deadline);
    if (wait == 0) return hop;
    pollfd p{s.fd, POLLIN, 0};  // POLLERR is always reported
    int r = ::poll(&p, 1, wait);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return hop;
    if (p.revents & POLLERR) {
      if (drain_errors(s.fd, id, seq, start, hop) == Drain::kMatched) return hop;
    }
    if (!(p.revents & POLLIN)) continue;
    uint8_t buf[512];
    sockaddr_in from{};
    socklen_t from_len = sizeof from;
    ssize_t n = ::recvfrom(s.fd, buf, sizeof buf, MSG_DONTWAIT,
                           reinterpret_cast<sockaddr*>(&from), &from_len);
    // With IP_RECVERR a pending error makes recv fail (EHOSTUNREACH and the
    // like); the error itself is read from the queue above.
    if (n <= 0) continue;
    if (!probe::is_echo_reply({buf, static_cast<size_t>(n)}, id, seq)) continue;
    hop.rtt_ms = probe::rtt_millis(Clock::now() - start);
    hop.addr = octets(from.sin_family == AF_INET ? ntohl(from.sin_addr.s_addr) : target);
    hop.reached = true;
    return hop;
  }
}

}  // namespace

bool is_our_time_exceeded(const sock_extended_err& ee, std::span<const uint8_t> quoted,
                          uint16_t id, uint16_t seq) {
  if (ee.ee_origin != SO_EE_ORIGIN_ICMP || ee.ee_type != 11) return false;
  size_t h = probe::icmp_offset(quoted);
  if (quoted.size() < h + 8) return false;
  uint16_t got_id = static_cast<uint16_t>((quoted[h + 4] << 8) | quoted[h + 5]);
  uint16_t got_seq = static_cast<uint16_t>((quoted[h + 6] << 8) | quoted[h + 7]);
  return quoted[h] == 8 && got_id == id && got_seq == seq;
}

std::vector<PathHop> ttl_trace(probe::Ipv4 target, uint16_t ident,
                                std::chrono::nanoseconds hop_timeout) {
  std::vector<PathHop> hops;
  for (uint8_t ttl = 1; ttl <= kMaxTtl; ++ttl) {
    hops.push_back(trace_hop(target, ident, ttl, hop_timeout));
    if (hops.back().reached) break;
  }
  return hops;
}

}  // namespace zr::pathtrace
