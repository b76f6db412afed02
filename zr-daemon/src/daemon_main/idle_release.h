// What history requests leave resident goes once they stop: SQLite's page
// cache, the allocator's free memory and the pages of code only they ran
// (startup_pages.h). Released once, after a quiet spell, not after every
// request: a history view asks several questions in a row. The code that
// sample batches run goes again after them (BatchTrim, below).
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace asio {
class io_context;
}  // namespace asio

namespace zr::runtime {
class Pool;
}

namespace zr::daemon_main {

class IdleRelease {
 public:
  // `release` runs on `pool` once `quiet` has passed since the last note().
  static std::shared_ptr<IdleRelease> create(asio::io_context& io, runtime::Pool& pool,
                                             std::chrono::milliseconds quiet, std::function<void()> release);
  virtual ~IdleRelease() = default;
  // From any thread: a request that read much of the history was answered.
  virtual void note() = 0;
  // From any thread: true from a note() on until its release starts. Other
  // work that leaves memory behind (the retention sweep) leaves it to that
  // release while it is due, instead of taking from the history requests
  // what they will ask for again.
  virtual bool due() const = 0;
  // From any thread: true once note() was ever called. Memory kept for the
  // next history request is worth keeping only where history is looked at.
  virtual bool ever_noted() const = 0;
};

// After a sample batch, the pages of code that only the batch ran leave the
// resident set again while nobody looks at history.
//
// The store writer commits the engine's samples once a minute. That runs
// SQLite's code, which the monitoring ticks never run, and the kernel maps
// what a fault touches in whole cached folios. Each commit put 0.6-0.8 MiB
// of SQLite's code back, with some of the service's and the C library's,
// and it stayed: a service that idled at 7.1-7.7 MiB just after giving back
// what history had used sat at 8.4-8.9 MiB a few minutes later. Dropping
// them again (startup_pages.h) costs the ticks a few faults a minute to map
// their own code back.
//
// A batch that a history request handed over is followed, within
// milliseconds, by that request's note (IdleRelease::note). So the trim runs
// `delay` after a batch, only if history's memory is not then waiting for
// its release: a panel's requests never find their code dropped under them,
// and the release drops it once they stop.
class BatchTrim {
 public:
  // Pages are dropped by `trim`, on `pool`. Batches that come while one
  // waits share its trim.
  static std::shared_ptr<BatchTrim> create(asio::io_context& io, runtime::Pool& pool, std::chrono::milliseconds delay,
                                           std::function<bool()> history_due, std::function<void()> trim);
  virtual ~BatchTrim() = default;
  // From any thread, after each sample batch, written or not.
  virtual void batch_done() = 0;
};

}  // namespace zr::daemon_main
