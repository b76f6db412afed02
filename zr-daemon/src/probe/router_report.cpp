#include "probe/router_report.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstring>

#include "echo/fd.h"

namespace zr::probe {

namespace {

using Clock = std::chrono::steady_clock;

// A router's report may be rate-limited away; a later echo's may not.
constexpr std::chrono::milliseconds kAttemptGap{200};

// Reads the error queue; true on a router's report.
bool report_waiting(int fd, Ipv4 self) {
  while (auto r = receive_report(fd)) {
    if (!is_route_report(*r)) continue;
    // Our own stack reporting a neighbour it could not reach is no router.
    if (r->from == self || r->from == 0 || (r->from >> 24) == 127) continue;
    return true;
  }
  return false;
}

}  // namespace

bool first_hop_reports(Ipv4 toward, std::chrono::milliseconds window) {
  Fd s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP));
  if (s.fd < 0) return false;
  int ttl = 1, on = 1;
  if (::setsockopt(s.fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl) != 0 ||
      ::setsockopt(s.fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on) != 0) {
    return false;
  }
  // Connected: the kernel picks the socket's id and source address, and
  // queues only the reports about its own echoes.
  sockaddr_in to = to_sockaddr(toward);
  if (::connect(s.fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) return false;
  sockaddr_in self{};
  socklen_t self_len = sizeof self;
  if (::getsockname(s.fd, reinterpret_cast<sockaddr*>(&self), &self_len) != 0) return false;
  const uint16_t id = ntohs(self.sin_port);

  const auto deadline = Clock::now() + window;
  auto next_send = Clock::now();
  uint16_t attempt = 0;
  for (;;) {
    const auto now = Clock::now();
    if (now >= deadline) return false;
    if (now >= next_send) {
      const auto request =
          build_echo_request(id, static_cast<uint16_t>(kSeqGateway | 0x0f00 | (attempt++ & 0xff)));
      (void)::send(s.fd, request.data(), request.size(), MSG_NOSIGNAL);
      next_send = now + kAttemptGap;
    }
    pollfd p{s.fd, POLLIN, 0};  // POLLERR is always reported
    const int r = ::poll(&p, 1, remaining_ms(std::min(next_send, deadline)));
    if (r < 0 && errno != EINTR) return false;
    if (r <= 0) continue;
    if ((p.revents & POLLERR) && report_waiting(s.fd, ntohl(self.sin_addr.s_addr))) return true;
    if (p.revents & POLLIN) {
      // An echo reply (the control one hop away) or a pending error; neither
      // is a report, and either must be read so poll does not spin on it.
      uint8_t buf[256];
      (void)::recv(s.fd, buf, sizeof buf, MSG_DONTWAIT);
    }
  }
}

}  // namespace zr::probe
