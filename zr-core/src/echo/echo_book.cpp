/*
 * Keeps the waiting echoes in one deque whose deadlines never descend, so expire() and
 * next_deadline() need only look at its front. An echo enters at the back through add() and leaves
 * through match(), cancel() or expire(), which frees its sequence number for the next add().
 */
#include "echo/echo_book.h"

#include <algorithm>

#include "util/tick_path.h"

namespace zr::probe {

bool EchoBook::taken(uint16_t seq) const {
  return std::any_of(waiting_.begin(), waiting_.end(),
                     [seq](const Entry& e) { return e.seq == seq; });
}

ZR_TICK_PATH uint16_t EchoBook::add(uint64_t owner, uint16_t wanted_seq, Ipv4 target,
                                    int64_t sent_wall_ns, SteadyClock::time_point sent,
                                    SteadyClock::duration wait) {
  // The modulo folds the wanted number into the range, and span_ must not be 0. With base 0x5000
  // and span 4096, 0x5fff gives offset 4095; if that is taken, the next offset is 0, so 0x5000.
  uint32_t offset = (static_cast<uint32_t>(wanted_seq) - base_) % span_;
  uint16_t seq = static_cast<uint16_t>(base_ + offset);
  // A wall clock stepped back, or ticks closer together than a millisecond,
  // could repeat a number still waiting: its reply would answer the wrong
  // echo.
  for (uint32_t tries = 0; tries < span_ && taken(seq); ++tries) {
    offset = (offset + 1) % span_;
    seq = static_cast<uint16_t>(base_ + offset);
  }
  Entry e;
  e.owner = owner;
  e.seq = seq;
  e.target = target;
  e.sent_wall_ns = sent_wall_ns;
  e.sent = sent;
  e.deadline = sent + wait;
  // Deadlines stay ascending even if a caller's clock reading went back.
  if (!waiting_.empty() && e.deadline < waiting_.back().deadline)
    e.deadline = waiting_.back().deadline;
  waiting_.push_back(e);
  return seq;
}

void EchoBook::cancel(uint16_t seq) {
  auto it = std::find_if(waiting_.begin(), waiting_.end(),
                         [seq](const Entry& e) { return e.seq == seq; });
  // A number that is not booked is ignored.
  if (it != waiting_.end()) waiting_.erase(it);
}

ZR_TICK_PATH std::optional<EchoBook::Entry> EchoBook::match(uint16_t seq, Ipv4 from) {
  // A reply from another address leaves the entry waiting for the real one.
  auto it = std::find_if(waiting_.begin(), waiting_.end(),
                         [&](const Entry& e) { return e.seq == seq && e.target == from; });
  if (it == waiting_.end()) return std::nullopt;
  // Copied first, because erase() invalidates the iterator.
  Entry e = *it;
  waiting_.erase(it);
  return e;
}

std::vector<EchoBook::Entry> EchoBook::expire(SteadyClock::time_point now) {
  std::vector<Entry> out;
  // The first later deadline ends the loop, since those behind it are no earlier.
  while (!waiting_.empty() && waiting_.front().deadline <= now) {
    out.push_back(waiting_.front());
    waiting_.pop_front();
  }
  return out;
}

std::optional<EchoBook::SteadyClock::time_point> EchoBook::next_deadline() const {
  if (waiting_.empty()) return std::nullopt;
  return waiting_.front().deadline;
}

}  // namespace zr::probe
