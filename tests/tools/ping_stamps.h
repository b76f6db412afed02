// Reading iputils ping's round trips to the microsecond: ping writes the
// wall-clock time of each send (a struct timeval, this machine's layout) at
// the start of the echo payload, the reply carries it back, and ping's own
// round trip is the reply's kernel receive stamp minus that time. It prints
// the result to 0.1 ms at 10 ms and above; zr-ping-stamps repeats the
// subtraction with the same stamp, from a raw socket beside ping's.
#pragma once

#include <sys/time.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

namespace zr::lab {

// The send time in a ping payload, ns of CLOCK_REALTIME; nullopt when the
// payload is too short or its microseconds are out of range.
inline std::optional<int64_t> ping_sent_ns(std::span<const uint8_t> payload) {
  timeval tv{};
  if (payload.size() < sizeof tv) return std::nullopt;
  std::memcpy(&tv, payload.data(), sizeof tv);
  if (tv.tv_usec < 0 || tv.tv_usec >= 1'000'000) return std::nullopt;
  return static_cast<int64_t>(tv.tv_sec) * 1'000'000'000 + static_cast<int64_t>(tv.tv_usec) * 1000;
}

// Round trip of a reply stamped `stamp_ns` whose payload says it was sent at
// `sent_ns`; nullopt unless it lies within [0, 60 s): other senders' payloads
// (no time stamp there) read as times far from now.
inline std::optional<int64_t> ping_round_trip_ns(int64_t sent_ns, int64_t stamp_ns) {
  const int64_t d = stamp_ns - sent_ns;
  if (d < 0 || d >= 60'000'000'000) return std::nullopt;
  return d;
}

}  // namespace zr::lab
