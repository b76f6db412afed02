// The echoes of one socket that still wait for their reply.
//
// A tick's echo goes out on schedule and is answered whenever its reply
// comes: replies are matched to the echo they answer by sequence number and
// sender, and an echo counts as lost only once its wait has ended. The book
// holds no socket and reads no clock: callers pass the times, so the rules
// can be driven by a test's clock.
//
// Contract:
//  - add() picks the sequence number: the wanted one unless an echo still
//    waiting already has it, then the next free one of the kind's range;
//  - match() takes an echo out of the book when a reply with its sequence
//    number comes from the address it was sent to, at any time before
//    expire() took it; a reply for an echo that is not (or no longer) in
//    the book, or from another address, matches nothing;
//  - expire(now) takes out every echo whose wait has ended (deadline at or
//    before now), oldest first.
// Single-threaded: the caller serialises every call.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "echo/echo.h"

namespace zr::probe {

class EchoBook {
 public:
  using SteadyClock = std::chrono::steady_clock;

  struct Entry {
    uint64_t owner = 0;  // the caller's tag: which tick this echo belongs to
    uint16_t seq = 0;
    Ipv4 target = 0;
    int64_t sent_wall_ns = 0;  // the wall clock at the send (replies are stamped on it)
    SteadyClock::time_point sent;
    SteadyClock::time_point deadline;
  };

  // Sequence numbers run from `base` through `base + span - 1` (a kind's
  // range on the wire); span 65536 with base 0 is the whole range.
  explicit EchoBook(uint16_t base = 0, uint32_t span = 65536) : base_(base), span_(span) {}

  // Books an echo about to be sent with the wanted sequence number (folded
  // into the range) and returns the one to send it with.
  uint16_t add(uint64_t owner, uint16_t wanted_seq, Ipv4 target, int64_t sent_wall_ns,
               SteadyClock::time_point sent, SteadyClock::duration wait);

  // Drops an echo whose send failed: it waits for nothing.
  void cancel(uint16_t seq);

  // The echo a reply answers, taken out of the book.
  std::optional<Entry> match(uint16_t seq, Ipv4 from);

  // Every echo whose wait has ended by `now`, taken out, oldest first.
  std::vector<Entry> expire(SteadyClock::time_point now);

  // The earliest deadline of the waiting echoes.
  std::optional<SteadyClock::time_point> next_deadline() const;

  bool empty() const { return waiting_.empty(); }
  size_t size() const { return waiting_.size(); }

 private:
  bool taken(uint16_t seq) const;

  uint16_t base_;
  uint32_t span_;
  // In send order, so deadlines ascend (every echo of a book waits alike);
  // a few dozen at most, so a scan beats a map.
  std::deque<Entry> waiting_;
};

}  // namespace zr::probe
