#include "pathtrace/ttl_trace.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>

#include "echo/fd.h"

namespace zr::pathtrace {

namespace {

using Clock = std::chrono::steady_clock;
using Kind = HopAnswer::Kind;

// ICMP time exceeded: the hop is a router on the way; any other route
// report (is_route_report) says it cannot forward.
constexpr uint8_t kTimeExceeded = 11;

// One TTL's probing: the echoes sent so far on one socket, by attempt.
struct HopProbe {
  int fd;
  uint16_t id;
  uint8_t ttl;
  std::optional<Ipv4> self;
  std::vector<Clock::time_point> sent;

  // The attempt a sequence number belongs to, when it is one of ours.
  std::optional<size_t> attempt_of(uint16_t seq) const {
    for (size_t k = 0; k < sent.size(); ++k) {
      if (trace_seq(ttl, static_cast<uint8_t>(k)) == seq) return k;
    }
    return std::nullopt;
  }
};

// Reads the whole error queue; the first of our reports from a router wins.
std::optional<HopAnswer> drain_errors(const HopProbe& h) {
  while (auto r = probe::receive_report(h.fd)) {
    if (!probe::is_route_report(*r) || !r->quotes_echo || r->id != h.id) continue;
    const auto attempt = h.attempt_of(r->seq);
    if (!attempt) continue;
    const Ipv4 from = octets(r->from);
    if (is_own_report(from, h.self)) continue;
    HopAnswer a;
    a.kind = r->report_type == kTimeExceeded ? Kind::kTimeExceeded : Kind::kUnreachable;
    a.from = from;
    a.rtt_ms = probe::rtt_millis(Clock::now() - h.sent[*attempt]);
    return a;
  }
  return std::nullopt;  // queue empty (or unreadable)
}

HopAnswer probe_ttl(probe::Ipv4 target, uint16_t ident, uint8_t ttl, const Ask& ask) {
  probe::Fd s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP));
  if (s.fd < 0) return {};
  int ttl_opt = ttl;
  int on = 1;
  if (::setsockopt(s.fd, IPPROTO_IP, IP_TTL, &ttl_opt, sizeof ttl_opt) != 0 ||
      ::setsockopt(s.fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on) != 0) {
    return {};
  }
  // Connected, so the socket names the source address the route uses: a
  // report from that address is our own stack's, not a router's.
  sockaddr_in to = probe::to_sockaddr(target);
  if (::connect(s.fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) return {};
  sockaddr_in self{};
  socklen_t self_len = sizeof self;
  if (::getsockname(s.fd, reinterpret_cast<sockaddr*>(&self), &self_len) != 0) return {};
  HopProbe h{s.fd, ntohs(self.sin_port), ttl, octets(ntohl(self.sin_addr.s_addr)), {}};

  const auto start = Clock::now();
  const auto deadline = start + ask.window;
  auto next_send = start;
  for (;;) {
    auto now = Clock::now();
    if (now >= deadline) return {};
    if (now >= next_send && h.sent.size() < 256) {
      auto request = probe::build_echo_request(ident, trace_seq(ttl, static_cast<uint8_t>(h.sent.size())));
      h.sent.push_back(now);
      // A failed send (no route yet, a full buffer) is one lost attempt.
      (void)::send(s.fd, request.data(), request.size(), MSG_NOSIGNAL);
      next_send = now + ask.gap;
      if (next_send + ask.gap > deadline) next_send = deadline;  // too late to matter
    }
    auto wake = std::min(next_send, deadline);
    pollfd p{s.fd, POLLIN, 0};  // POLLERR is always reported
    int r = ::poll(&p, 1, probe::remaining_ms(wake));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return {};
    if (r == 0) continue;
    if (p.revents & POLLERR) {
      if (auto a = drain_errors(h)) return *a;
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
    std::span<const uint8_t> reply{buf, static_cast<size_t>(n)};
    for (size_t k = 0; k < h.sent.size(); ++k) {
      if (!probe::is_echo_reply(reply, h.id, trace_seq(ttl, static_cast<uint8_t>(k)))) continue;
      HopAnswer a;
      a.kind = Kind::kEchoReply;
      a.rtt_ms = probe::rtt_millis(Clock::now() - h.sent[k]);
      a.from = octets(from.sin_family == AF_INET ? ntohl(from.sin_addr.s_addr) : target);
      return a;
    }
  }
}

}  // namespace

bool is_own_report(const Ipv4& offender, const std::optional<Ipv4>& self) {
  if (offender[0] == 127 || offender == Ipv4{0, 0, 0, 0}) return true;
  return self && offender == *self;
}

std::vector<PathHop> ttl_trace(probe::Ipv4 target, uint16_t ident,
                               std::chrono::nanoseconds hop_timeout,
                               std::chrono::nanoseconds recheck_window) {
  const WalkTiming timing{{hop_timeout, kAttemptGap}, {recheck_window, kRecheckGap}};
  return walk_path(octets(target), kMaxTtl, timing, [&](uint8_t ttl, const Ask& ask) {
    return probe_ttl(target, ident, ttl, ask);
  });
}

}  // namespace zr::pathtrace
