/*
 * Runs a callback on the pool once a quiet spell has followed the last note. A note sets the
 * atomic flags at once on the caller's thread, then posts to a strand, where the timer, the last
 * note's time and the armed flag are used without a lock. Later notes only move that time forward;
 * the timer itself works out on firing whether to wait on or release.
 */
#include "daemon_main/idle_release.h"

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include <atomic>

#include "runtime/pool.h"

namespace zr::daemon_main {

namespace {

using Clock = std::chrono::steady_clock;

class Impl final : public IdleRelease, public std::enable_shared_from_this<Impl> {
 public:
  Impl(asio::io_context& io, runtime::Pool& pool, std::chrono::milliseconds quiet, std::function<void()> release)
      : strand_(asio::make_strand(io)), timer_(strand_), pool_(pool), quiet_(quiet), release_(std::move(release)) {}

  bool due() const override { return due_.load(std::memory_order_acquire); }
  bool ever_noted() const override { return noted_.load(std::memory_order_acquire); }

  void note() override {
    noted_.store(true, std::memory_order_release);
    due_.store(true, std::memory_order_release);
    asio::post(strand_, [self = shared_from_this()] {
      // Again here: a release that started between the store above and
      // this one cleared it.
      self->due_.store(true, std::memory_order_release);
      self->last_ = Clock::now();
      if (!self->armed_) self->arm(self->quiet_);
    });
  }

 private:
  // On the strand.
  void arm(Clock::duration after) {
    armed_ = true;
    timer_.expires_after(after);
    // The handler owns a reference, so the object outlives its last outside pointer while a wait
    // is pending.
    timer_.async_wait([self = shared_from_this()](const std::error_code& ec) {
      if (ec) return;
      const auto quiet_since = Clock::now() - self->last_;
      // With 50 ms of quiet and notes at 0 and 30, the wait ending at 50 finds 20 ms of quiet and
      // arms for 30 more.
      if (quiet_since < self->quiet_) {
        self->arm(self->quiet_ - quiet_since);
        return;
      }
      // Both flags change before the release is posted, so a note made while it runs arms a new
      // wait.
      self->armed_ = false;
      self->due_.store(false, std::memory_order_release);
      asio::post(self->pool_, self->release_);
    });
  }

  asio::strand<asio::io_context::executor_type> strand_;
  asio::steady_timer timer_;
  runtime::Pool& pool_;
  const std::chrono::milliseconds quiet_;
  const std::function<void()> release_;
  Clock::time_point last_;
  bool armed_ = false;
  std::atomic<bool> due_{false};
  std::atomic<bool> noted_{false};
};

}  // namespace

std::shared_ptr<IdleRelease> IdleRelease::create(asio::io_context& io, runtime::Pool& pool,
                                                 std::chrono::milliseconds quiet, std::function<void()> release) {
  return std::make_shared<Impl>(io, pool, quiet, std::move(release));
}

}  // namespace zr::daemon_main
