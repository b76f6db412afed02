// The path trace's probing half: TTL-limited ICMP echoes towards a target,
// one unprivileged datagram socket per hop.
//
// Routers' time-exceeded reports never arrive as datagrams on a Linux ping
// socket; with IP_RECVERR they land on the socket's error queue, where the
// quoted echo identifies our hop and SO_EE_OFFENDER names the router. Each
// hop socket has its own kernel-chosen id, so concurrent traces (ours or
// anyone's) never take each other's hops.
#pragma once

#include <time.h>  // linux/errqueue.h needs timespec

#include <linux/errqueue.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "pathtrace/hops.h"
#include "echo/echo.h"

namespace zr::pathtrace {

inline constexpr uint8_t kMaxTtl = 12;
inline constexpr std::chrono::milliseconds kHopTimeout{900};

// The four octets of a probe address, as PathHop holds them.
inline Ipv4 octets(probe::Ipv4 a) {
  return {static_cast<uint8_t>(a >> 24), static_cast<uint8_t>(a >> 16),
          static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a)};
}

// Sequence number of the echo sent with time-to-live `ttl`.
inline uint16_t trace_seq(uint8_t ttl) { return static_cast<uint16_t>(probe::kSeqTrace | ttl); }

// True when an error-queue entry is a time-exceeded report (origin ICMP,
// type 11) whose quoted echo request carries `id` and `seq`. `quoted` is the
// entry's payload: the quoted ICMP message, optionally behind its IPv4
// header.
bool is_our_time_exceeded(const sock_extended_err& ee, std::span<const uint8_t> quoted,
                          uint16_t id, uint16_t seq);

// Traces towards `target` with TTL 1..12, stopping at the first hop the
// target itself answers. Every failure (socket, option, send, nothing
// matched within `hop_timeout`) becomes an empty hop for that TTL.
std::vector<PathHop> ttl_trace(probe::Ipv4 target, uint16_t ident,
                                std::chrono::nanoseconds hop_timeout = kHopTimeout);

}  // namespace zr::pathtrace
