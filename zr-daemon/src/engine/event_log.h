// The engine's numbered events: one ring of the last 512, indexed by
// sequence number, serving both the backlog query and the live broadcast.
// Readers share the immutable event; it is encoded only when a reader sends
// it (most events are never read: no subscriber, no backlog request). The
// commonest, the measurement tick, is not even built until a reader takes
// it: the ring keeps its figures and builds the message on the first read,
// the same message it would have held.
//
// Threads: only the engine appends (under its own lock); subscribers and
// backlog readers may be on any thread and never touch the engine.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "korvanelle/v1/korvanelle.pb.h"

namespace zr::engine {

struct LoggedEvent {
  uint64_t seq = 0;
  std::shared_ptr<const korvanelle::v1::Event> event;
};

class Subscription;

class EventLog : public std::enable_shared_from_this<EventLog> {
 public:
  static constexpr size_t kCapacity = 512;

  static std::shared_ptr<EventLog> create() { return std::shared_ptr<EventLog>(new EventLog()); }

  // Appends an event whose seq is last_seq() + 1 (the caller numbers and
  // stamps it); the oldest of 512 falls out. Then wakes every subscriber.
  void append(korvanelle::v1::Event event);

  // A measurement tick's event, numbered and stamped like append()'s
  // (severity INFO), kept as its figures until someone reads it.
  struct Tick {
    uint64_t seq = 0;
    uint64_t ts = 0;  // the event's stamp
    uint64_t measured_ts = 0;
    float latency_ms = 0.0f;
    float jitter_ms = 0.0f;
    float loss_pct = 0.0f;
  };
  void append_tick(const Tick& tick);

  // Every kept event with seq > since_seq, oldest first. Events that fell
  // out of the ring are gone and are not reported.
  std::vector<LoggedEvent> since(uint64_t since_seq) const;

  uint64_t last_seq() const;
  size_t size() const;

  // A reader that first gets the kept events after since_seq (capped at the
  // newest seq, so a number from an earlier run of the service replays
  // nothing and misses nothing new) and then every new event, each once.
  std::unique_ptr<Subscription> subscribe(uint64_t since_seq);

  // No more events: subscribers drain what is left, then see Closed.
  void close();

 private:
  friend class Subscription;
  EventLog();

  struct Slot {
    LoggedEvent logged;  // null event while only `tick` holds it
    Tick tick;
  };
  // The slot's event, built from its figures on the first read; under mu_.
  const LoggedEvent& read_locked(uint64_t seq) const;
  void put_locked(uint64_t seq);

  mutable std::mutex mu_;
  mutable std::vector<Slot> ring_;  // slot seq % kCapacity
  uint64_t first_seq_ = 1;         // oldest kept; empty when > last_seq_
  uint64_t last_seq_ = 0;
  bool closed_ = false;

  // Wakers run under their own mutex, never under mu_, so a waker may call
  // try_next(); removing a waker waits for a call in progress.
  std::mutex wake_mu_;
  std::map<uint64_t, std::function<void()>> wakers_;
  uint64_t next_waker_ = 1;
  void wake_all();
};

// One subscriber's cursor into the log. Not thread-safe itself: use it from
// one task at a time.
//
// Use from an asynchronous task (no runtime types needed here):
//   1. set_waker(f) with an f that only signals the task (for Asio, a
//      try_send on a one-slot channel; level-triggered, so a wake-up that
//      comes before the wait is not lost);
//   2. loop: drain try_next() until Empty, then wait for the signal.
class Subscription {
 public:
  struct Next {
    enum class Kind { Empty, Event, Lagged, Closed };
    Kind kind = Kind::Empty;
    LoggedEvent event;  // for Event
    uint64_t lost = 0;  // for Lagged: events this subscriber will never see
  };

  ~Subscription();
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;

  // Never blocks. A subscriber that fell more than 512 events behind first
  // gets Lagged with the number it lost, then continues with the oldest
  // kept event. Closed comes only once everything kept has been read.
  Next try_next();

  // Called after every append (and on close) from the appending thread,
  // possibly while the engine is locked: it must be quick, must not block
  // and must not call into the engine or change this subscription's waker.
  // Replaces any earlier waker; an empty function removes it.
  void set_waker(std::function<void()> waker);

  uint64_t cursor() const { return cursor_; }

 private:
  friend class EventLog;
  Subscription(std::shared_ptr<EventLog> log, uint64_t cursor, uint64_t waker_id)
      : log_(std::move(log)), cursor_(cursor), waker_id_(waker_id) {}

  std::shared_ptr<EventLog> log_;
  uint64_t cursor_;  // last seq delivered or skipped
  uint64_t waker_id_;
};

}  // namespace zr::engine
