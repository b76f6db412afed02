/*
 * Events live in a ring slot chosen by sequence number, and readers find them by number alone. An
 * append fills its slot under mu_, releases that lock, then runs the wakers under wake_mu_; a
 * woken reader returns through try_next() with its own cursor. Ticks are stored as plain figures,
 * which since() and try_next() turn into a message through read_locked().
 */
#include "engine/event_log.h"

#include <algorithm>

namespace zr::engine {

EventLog::EventLog() : ring_(kCapacity) {}

// Sequence numbers must arrive without gaps. Appending 513 moves first_seq_ from 1 to 2, since 513
// % 512 is the slot that held 1.
void EventLog::put_locked(uint64_t seq) {
  last_seq_ = seq;
  if (last_seq_ - first_seq_ + 1 > kCapacity) first_seq_ = last_seq_ - kCapacity + 1;
}

void EventLog::append(korvanelle::v1::Event event) {
  // Braced initialisers run left to right, so seq is read before the event is moved from.
  LoggedEvent entry{event.seq(), std::make_shared<const korvanelle::v1::Event>(std::move(event))};
  {
    std::lock_guard lk(mu_);
    if (closed_) return;
    put_locked(entry.seq);
    ring_[entry.seq % kCapacity].logged = std::move(entry);
  }
  wake_all();
}

void EventLog::append_tick(const Tick& tick) {
  std::shared_ptr<const korvanelle::v1::Event> dropped;  // freed outside the lock
  {
    std::lock_guard lk(mu_);
    if (closed_) return;
    put_locked(tick.seq);
    Slot& slot = ring_[tick.seq % kCapacity];
    dropped = std::move(slot.logged.event);
    // The null event tells read_locked() to build from the figures; a stale one would be served
    // under the new number.
    slot.logged = LoggedEvent{tick.seq, nullptr};
    slot.tick = tick;
  }
  wake_all();
}

// The caller must pass a seq between first_seq_ and last_seq_, as the modulo would otherwise pick
// another event's slot.
const LoggedEvent& EventLog::read_locked(uint64_t seq) const {
  Slot& slot = ring_[seq % kCapacity];
  if (!slot.logged.event) {
    auto e = std::make_shared<korvanelle::v1::Event>();
    e->set_seq(slot.tick.seq);
    e->set_ts(slot.tick.ts);
    e->set_severity(korvanelle::v1::SEVERITY_INFO);
    auto* m = e->mutable_measurement_tick()->mutable_measurement();
    m->set_ts(slot.tick.measured_ts);
    m->set_latency_ms(slot.tick.latency_ms);
    m->set_jitter_ms(slot.tick.jitter_ms);
    m->set_loss_pct(slot.tick.loss_pct);
    slot.logged.event = std::move(e);
  }
  return slot.logged;
}

std::vector<LoggedEvent> EventLog::since(uint64_t since_seq) const {
  std::lock_guard lk(mu_);
  std::vector<LoggedEvent> out;
  if (since_seq >= last_seq_) return out;  // also keeps since_seq + 1 from wrapping
  for (uint64_t s = std::max(since_seq + 1, first_seq_); s <= last_seq_; ++s) {
    out.push_back(read_locked(s));
  }
  return out;
}

uint64_t EventLog::last_seq() const {
  std::lock_guard lk(mu_);
  return last_seq_;
}

size_t EventLog::size() const {
  std::lock_guard lk(mu_);
  return last_seq_ == 0 ? 0 : static_cast<size_t>(last_seq_ - first_seq_ + 1);
}

std::unique_ptr<Subscription> EventLog::subscribe(uint64_t since_seq) {
  uint64_t cursor;
  {
    std::lock_guard lk(mu_);
    cursor = std::min(since_seq, last_seq_);
    // With 89 to 600 kept, a request from 0 starts at cursor 88, so the first read gives 89 and
    // not Lagged.
    if (last_seq_ > 0 && cursor + 1 < first_seq_) cursor = first_seq_ - 1;
  }
  uint64_t id;
  {
    std::lock_guard lk(wake_mu_);
    id = next_waker_++;
  }
  // The subscription shares ownership, so the log outlives its creator while a reader remains.
  return std::unique_ptr<Subscription>(new Subscription(shared_from_this(), cursor, id));
}

void EventLog::close() {
  {
    std::lock_guard lk(mu_);
    closed_ = true;
  }
  wake_all();
}

void EventLog::wake_all() {
  std::lock_guard lk(wake_mu_);
  for (auto& [id, waker] : wakers_) waker();
}

// Taking wake_mu_ here waits out a running waker, so none runs after destruction.
Subscription::~Subscription() { set_waker({}); }

Subscription::Next Subscription::try_next() {
  Next n;
  std::lock_guard lk(log_->mu_);
  if (log_->last_seq_ > cursor_) {
    // At cursor 0 with 89 the oldest kept, lost is 88 and the cursor moves to 88; the next call
    // delivers 89.
    if (cursor_ + 1 < log_->first_seq_) {
      n.kind = Next::Kind::Lagged;
      n.lost = log_->first_seq_ - 1 - cursor_;
      cursor_ = log_->first_seq_ - 1;
      return n;
    }
    ++cursor_;
    n.kind = Next::Kind::Event;
    n.event = log_->read_locked(cursor_);
    return n;
  }
  if (log_->closed_) n.kind = Next::Kind::Closed;
  return n;
}

void Subscription::set_waker(std::function<void()> waker) {
  std::lock_guard lk(log_->wake_mu_);
  if (waker) {
    log_->wakers_[waker_id_] = std::move(waker);
  } else {
    log_->wakers_.erase(waker_id_);
  }
}

}  // namespace zr::engine
