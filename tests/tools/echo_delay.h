// What zr-echo-delay works out without a socket: the reply it sends, when
// it sends it, and how far from that moment the send was.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "echo/echo.h"

namespace zr::lab {

using probe::internet_checksum;

// The reply to an echo request's ICMP message (header and payload, at
// least 8 bytes): type 0, code, identifier, sequence and payload kept, the
// checksum made anew.
inline std::vector<uint8_t> echo_reply_for(std::span<const uint8_t> request_icmp) {
  std::vector<uint8_t> m(request_icmp.begin(), request_icmp.end());
  m[0] = 0;
  m[2] = m[3] = 0;
  const uint16_t sum = internet_checksum(m);
  m[2] = static_cast<uint8_t>(sum >> 8);
  m[3] = static_cast<uint8_t>(sum);
  return m;
}

// A held request's moments on CLOCK_MONOTONIC, the clock the sender sleeps
// on. The kernel stamps receipts in CLOCK_REALTIME; a stamp is moved over
// by the two clocks' offset read side by side after the receipt, so a step
// of the wall clock while a request is held changes nothing.
struct Hold {
  int64_t received_ns = 0;
  int64_t due_ns = 0;  // received + delay
};

inline Hold hold_for(int64_t stamp_real_ns, int64_t real_now_ns, int64_t mono_now_ns, int64_t delay_ns) {
  Hold h;
  h.received_ns = mono_now_ns - (real_now_ns - stamp_real_ns);
  h.due_ns = h.received_ns + delay_ns;
  return h;
}

// sent − received − delay: what the delayer added to (or, negative, took
// from) the path's round trip for this request.
inline int64_t hold_error_ns(const Hold& h, int64_t sent_ns) { return sent_ns - h.due_ns; }

// When the sender stops sleeping and starts reading the clock until due:
// `spin_ns` before due, so that the scheduler's wake-up latency is spent
// before the moment instead of after it.
inline int64_t wake_ns(const Hold& h, int64_t spin_ns) { return h.due_ns - (spin_ns > 0 ? spin_ns : 0); }

}  // namespace zr::lab
