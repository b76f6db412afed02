// The path trace's probing half: TTL-limited ICMP echoes towards a target,
// one unprivileged datagram socket per hop; walk.h decides what the answers
// mean.
//
// Routers' reports (time exceeded, destination unreachable) never arrive as
// datagrams on a Linux ping socket; with IP_RECVERR they land on the
// socket's error queue (read as the echo sockets read it, echo.h), where
// the quoted echo identifies our probe and SO_EE_OFFENDER names the router.
// Each hop socket has its own kernel-chosen id, so concurrent traces (ours
// or anyone's) never take each other's hops.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "echo/echo.h"
#include "pathtrace/hops.h"
#include "pathtrace/walk.h"

namespace zr::pathtrace {

inline constexpr uint8_t kMaxTtl = 12;
inline constexpr std::chrono::milliseconds kHopTimeout{900};
// Within a hop's window an echo goes out this often: a router's report for
// one of them may be rate-limited away, a later one's may not.
inline constexpr std::chrono::milliseconds kAttemptGap{100};
// The recheck of a hop whose router is known to be there but rate-limited
// (about one report a second, which our own monitoring also spends, at
// some 7 packets a second during an outage): four of its allowances, each
// won by the first packet after it, so the trace sends faster than the
// monitoring does. Only once per trace.
inline constexpr std::chrono::milliseconds kRecheckWindow{4000};
inline constexpr std::chrono::milliseconds kRecheckGap{50};

// The four octets of a probe address, as PathHop holds them.
inline Ipv4 octets(probe::Ipv4 a) {
  return {static_cast<uint8_t>(a >> 24), static_cast<uint8_t>(a >> 16),
          static_cast<uint8_t>(a >> 8), static_cast<uint8_t>(a)};
}

// Sequence number of attempt `attempt` (0..255) of the echo sent with
// time-to-live `ttl` (1..15); the first attempt's is kSeqTrace | ttl.
inline uint16_t trace_seq(uint8_t ttl, uint8_t attempt = 0) {
  return static_cast<uint16_t>(probe::kSeqTrace | (attempt << 4) | (ttl & 0x0f));
}

// True when a report's sender is this computer itself (our own source
// address, any loopback address, or 0.0.0.0): the local stack reporting a
// neighbour it could not reach, not a router answering.
bool is_own_report(const Ipv4& offender, const std::optional<Ipv4>& self);

// Traces towards `target` with TTL 1..12 (walk_path with kHopTimeout and
// kRecheckWindow unless given): one socket per probed TTL, an echo every
// kAttemptGap within a hop's window, every kRecheckGap in a recheck. Every failure (socket, option, send,
// nothing matched in time) leaves that TTL silent.
std::vector<PathHop> ttl_trace(probe::Ipv4 target, uint16_t ident,
                               std::chrono::nanoseconds hop_timeout = kHopTimeout,
                               std::chrono::nanoseconds recheck_window = kRecheckWindow);

}  // namespace zr::pathtrace
