/*
 * Implements the timer and signal waits that tasks suspend on.
 */
#include "runtime/co.h"

#include <csignal>

namespace zr::runtime {

Awaitable<void> sleep_for(std::chrono::steady_clock::duration d) {
  asio::steady_timer t(co_await asio::this_coro::executor, d);
  co_await t.async_wait(asio::use_awaitable);
}

Interval::Interval(asio::any_io_executor ex, Clock::duration period)
    : timer_(std::move(ex)), period_(period), next_(Clock::now()) {}

Awaitable<void> Interval::tick() {
  // A time already past completes the wait at once.
  timer_.expires_at(next_);
  co_await timer_.async_wait(asio::use_awaitable);
  // Due at 1000 ms, taken at 1300 with a 1000 ms period: next is 2300, not 2000.
  next_ = next_due(next_, Clock::now(), period_);
}

void Interval::reset(Clock::duration period) {
  period_ = period;
  next_ = Clock::now() + period;
}

Awaitable<int> wait_for_termination() {
  asio::signal_set signals(co_await asio::this_coro::executor, SIGTERM, SIGINT, SIGHUP);
  int n = co_await signals.async_wait(asio::use_awaitable);
  co_return n;
}

}  // namespace zr::runtime
