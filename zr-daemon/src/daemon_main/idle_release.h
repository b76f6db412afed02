// What history requests leave resident goes once they stop: SQLite's page
// cache and the allocator's free memory. Released once, after a quiet
// spell, not after every request: a history view asks several questions in
// a row.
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

}  // namespace zr::daemon_main
