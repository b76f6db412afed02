// Coroutine helpers on top of Runtime: blocking jobs, cancellable tasks, a
// periodic interval without catch-up bursts, one-shot replies and signal
// waits. Includes Asio: include it only where tasks are written.
#pragma once

#include <asio/awaitable.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/signal_set.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "runtime/pool.h"

namespace zr::runtime {

template <typename T>
using Awaitable = asio::awaitable<T>;

// Runs `f` on the blocking pool and resumes the caller on its own executor
// with f's result, or nullopt when f threw. Cancelling the caller does not
// stop f: the job finishes on its own and its result is dropped.
//
// Not a coroutine itself, and callers should pass a named job rather than
// a temporary with a non-trivial destructor: g++ 12 can destroy such
// temporaries of a co_await expression twice.
template <typename F>
Awaitable<std::optional<std::invoke_result_t<F>>> run_blocking(runtime::Pool& pool, F f) {
  using R = std::invoke_result_t<F>;
  static_assert(!std::is_void_v<R>, "return a value (e.g. bool) from blocking jobs");
  auto initiate = [&pool, f = std::move(f)](auto handler) mutable {
    // The job is work of the caller's executor until it has handed its
    // result over and dropped everything it held: otherwise that executor's
    // run() may return, and its io_context be destroyed, while this thread
    // is still inside the post (asio signals the waiting thread after it
    // unlocks).
    auto work = asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
    asio::post(pool, [job = std::optional<F>(std::move(f)), handler = std::move(handler),
                      work = std::move(work)]() mutable {
      std::optional<R> result;
      try {
        result.emplace((*job)());
      } catch (...) {
      }
      job.reset();
      asio::post(work, [handler = std::move(handler), result = std::move(result)]() mutable {
        std::move(handler)(std::move(result));
      });
      work = nullptr;
    });
  };
  return asio::async_initiate<decltype(asio::use_awaitable), void(std::optional<R>)>(
      std::move(initiate), asio::use_awaitable);
}

// Waits for `d` on the current executor. Throws when the task is cancelled.
Awaitable<void> sleep_for(std::chrono::steady_clock::duration d);

// A periodic timer whose first tick is due at once (or after one period,
// see reset). A tick taken late is followed by the next one a full period
// after it was taken: next = max(now, due) + period, never a burst of
// catch-up ticks.
class Interval {
 public:
  using Clock = std::chrono::steady_clock;
  Interval(asio::any_io_executor ex, Clock::duration period);

  // Waits until the next tick is due (returns at once when it is overdue).
  Awaitable<void> tick();
  // Starts over with `period`; the first tick is due one period from now.
  void reset(Clock::duration period);
  Clock::duration period() const { return period_; }
  // When the next tick is due (for tests).
  Clock::time_point due() const { return next_; }

  // The rule itself, separated so tests can feed it times.
  static Clock::time_point next_due(Clock::time_point due, Clock::time_point taken_at,
                                    Clock::duration period) {
    return (taken_at > due ? taken_at : due) + period;
  }

 private:
  asio::steady_timer timer_;
  Clock::duration period_;
  Clock::time_point next_;
};

// Handle of a task started with spawn(). Cancelling (explicitly, by reset()
// or by destroying the handle) takes effect at the task's next suspension
// point; blocking jobs it awaits finish on their own.
class TaskHandle {
 public:
  struct State {
    explicit State(asio::strand<asio::io_context::executor_type> s) : strand(std::move(s)) {}
    asio::strand<asio::io_context::executor_type> strand;
    asio::cancellation_signal signal;
    std::atomic<bool> finished{false};
  };

  TaskHandle() = default;
  explicit TaskHandle(std::shared_ptr<State> s) : state_(std::move(s)) {}
  TaskHandle(TaskHandle&&) noexcept = default;
  TaskHandle& operator=(TaskHandle&& o) noexcept {
    if (this != &o) {
      cancel();
      state_ = std::move(o.state_);
    }
    return *this;
  }
  ~TaskHandle() { cancel(); }

  void cancel() {
    if (!state_) return;
    auto s = std::move(state_);
    asio::post(s->strand, [s] { s->signal.emit(asio::cancellation_type::all); });
  }
  // Lets the task run on after the handle is gone.
  void detach() { state_.reset(); }
  bool holds_task() const { return state_ != nullptr; }
  bool finished() const { return state_ && state_->finished.load(); }

 private:
  std::shared_ptr<State> state_;
};

// Starts `make()` (a callable returning Awaitable<void>) as a task on its own
// strand of `io`. Exceptions, cancellation included, end the task quietly.
template <typename Make>
TaskHandle spawn(asio::io_context& io, Make make) {
  auto state = std::make_shared<TaskHandle::State>(asio::make_strand(io));
  asio::co_spawn(state->strand, std::move(make),
                 asio::bind_cancellation_slot(state->signal.slot(),
                                              [state](std::exception_ptr) { state->finished = true; }));
  return TaskHandle(state);
}

// Starts a task that nobody cancels.
template <typename Make>
void spawn_detached(asio::io_context& io, Make make) {
  spawn(io, std::move(make)).detach();
}

// One value handed from any thread to one awaiting task. A sender that is
// destroyed without sending wakes the receiver with nullopt.
template <typename T>
class OneShot {
  using Channel = asio::experimental::concurrent_channel<void(std::error_code, T)>;

 public:
  class Sender {
   public:
    explicit Sender(std::shared_ptr<Channel> ch) : ch_(std::move(ch)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&&) noexcept = default;
    ~Sender() {
      if (ch_) ch_->close();
    }
    // False when the receiver is gone or a value was already sent.
    bool send(T value) {
      if (!ch_) return false;
      bool ok = ch_->try_send(std::error_code{}, std::move(value));
      ch_.reset();
      return ok;
    }

   private:
    std::shared_ptr<Channel> ch_;
  };

  class Receiver {
   public:
    explicit Receiver(std::shared_ptr<Channel> ch) : ch_(std::move(ch)) {}
    // The value, or nullopt when the sender went away without one.
    Awaitable<std::optional<T>> recv() {
      auto [ec, v] = co_await ch_->async_receive(asio::experimental::as_tuple(asio::use_awaitable));
      if (ec) co_return std::nullopt;
      co_return std::optional<T>(std::move(v));
    }

   private:
    std::shared_ptr<Channel> ch_;
  };

  static std::pair<Sender, Receiver> make(asio::any_io_executor ex) {
    auto ch = std::make_shared<Channel>(ex, 1);
    return {Sender(ch), Receiver(ch)};
  }
};

// Waits for one of the termination signals (SIGTERM, SIGINT, SIGHUP) and
// returns its number.
Awaitable<int> wait_for_termination();

}  // namespace zr::runtime
