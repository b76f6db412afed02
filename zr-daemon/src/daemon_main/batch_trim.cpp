/*
 * Runs a trim on the pool a fixed delay after a batch, letting batches that arrive meanwhile share
 * it. Calls may come from other threads: each is posted to a strand, where the timer's handler
 * runs too, so the armed flag needs no lock.
 */
#include "daemon_main/idle_release.h"

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include "runtime/pool.h"

namespace zr::daemon_main {

namespace {

class Impl final : public BatchTrim, public std::enable_shared_from_this<Impl> {
 public:
  Impl(asio::io_context& io, runtime::Pool& pool, std::chrono::milliseconds delay, std::function<bool()> history_due,
       std::function<void()> trim)
      : strand_(asio::make_strand(io)),
        timer_(strand_),
        pool_(pool),
        delay_(delay),
        history_due_(std::move(history_due)),
        trim_(std::move(trim)) {}

  void batch_done() override {
    asio::post(strand_, [self = shared_from_this()] {
      // A later batch does not push the deadline back, so steady batches cannot put off the trim
      // for ever.
      if (self->armed_) return;
      self->armed_ = true;
      self->timer_.expires_after(self->delay_);
      self->timer_.async_wait([self](const std::error_code& ec) {
        // Cleared before the decision, so a skipped trim still lets the next batch arm the timer.
        self->armed_ = false;
        if (ec || self->history_due_()) return;
        asio::post(self->pool_, self->trim_);
      });
    });
  }

 private:
  asio::strand<asio::io_context::executor_type> strand_;
  asio::steady_timer timer_;
  // Held by reference, so the pool must outlive any pending timer.
  runtime::Pool& pool_;
  const std::chrono::milliseconds delay_;
  const std::function<bool()> history_due_;
  const std::function<void()> trim_;
  bool armed_ = false;  // on the strand
};

}  // namespace

std::shared_ptr<BatchTrim> BatchTrim::create(asio::io_context& io, runtime::Pool& pool, std::chrono::milliseconds delay,
                                             std::function<bool()> history_due, std::function<void()> trim) {
  return std::make_shared<Impl>(io, pool, delay, std::move(history_due), std::move(trim));
}

}  // namespace zr::daemon_main
