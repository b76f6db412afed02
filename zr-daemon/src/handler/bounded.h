// Waiting a bounded time for blocking work that cannot be cancelled, such as
// a host-name lookup (getaddrinfo has no time-out of its own).
#pragma once

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "runtime/pool.h"

namespace zr::handler {

// Runs `f` on a thread of its own and waits at most `limit` for its result.
// Nothing when the time is up or `f` threw; the thread then finishes on its
// own and its result is dropped, so `f` must own everything it uses.
template <typename F>
std::optional<std::invoke_result_t<F>> run_bounded(F f, std::chrono::milliseconds limit) {
  using R = std::invoke_result_t<F>;
  auto promise = std::make_shared<std::promise<R>>();
  auto future = promise->get_future();
  try {
    std::thread([promise, f = std::move(f)]() mutable {
      try {
        promise->set_value(f());
      } catch (...) {
        promise->set_exception(std::current_exception());
      }
    }).detach();
  } catch (...) {
    return std::nullopt;  // no thread to be had
  }
  if (future.wait_for(limit) != std::future_status::ready) return std::nullopt;
  try {
    return future.get();
  } catch (...) {
    return std::nullopt;
  }
}

// Runs `f` on `lane` and waits at most `limit` for its result, suspending
// the calling task meanwhile: no thread waits. Nothing when the time is up
// or `f` threw. A job that has not started when its waiter gives up is
// skipped, so a lane clogged by lookups that hang frees itself as soon as
// those return; one already running finishes on its own and its result is
// dropped, so `f` must own everything it uses. Pass a named job, not a
// temporary (g++ 12 can destroy temporaries of a co_await twice).
template <typename F>
asio::awaitable<std::optional<std::invoke_result_t<F>>> await_bounded(runtime::Pool& lane, F f,
                                                                      std::chrono::milliseconds limit) {
  using R = std::invoke_result_t<F>;
  using Channel = asio::experimental::concurrent_channel<void(std::error_code, std::optional<R>)>;
  // The channel belongs to the caller's io_context, which may be gone long
  // before a hanging lookup returns: the job reaches it only through this
  // slot, under its lock, and the waiting side empties the slot before it
  // lets go of the channel, whether it returns or its frame is destroyed
  // unresumed. The lock also holds the waiter back while the job is still
  // inside the channel's send.
  struct Slot {
    std::mutex mu;
    Channel* answer = nullptr;
  };
  struct Leave {
    std::shared_ptr<Slot> slot;
    ~Leave() {
      std::lock_guard lock(slot->mu);
      slot->answer = nullptr;
    }
  };
  auto ex = co_await asio::this_coro::executor;
  auto answer = std::make_shared<Channel>(ex, 1);
  auto slot = std::make_shared<Slot>();
  slot->answer = answer.get();
  Leave leave{slot};
  auto given_up = std::make_shared<std::atomic<bool>>(false);
  asio::post(lane, [slot, given_up, f = std::move(f)]() mutable {
    if (given_up->load()) return;
    std::optional<R> result;
    try {
      result.emplace(f());
    } catch (...) {
    }
    std::lock_guard lock(slot->mu);
    if (slot->answer != nullptr) slot->answer->try_send(std::error_code{}, std::move(result));
  });
  auto timer = std::make_shared<asio::steady_timer>(ex, limit);
  timer->async_wait([answer, given_up](std::error_code ec) {
    if (ec) return;
    given_up->store(true);
    answer->try_send(std::error_code{}, std::nullopt);
  });
  auto [ec, result] = co_await answer->async_receive(asio::experimental::as_tuple(asio::use_awaitable));
  given_up->store(true);
  timer->cancel();
  if (ec) co_return std::nullopt;
  co_return std::move(result);
}

// The same for a caller that may block: `start` posts `f` to `lane` at once,
// `wait_until` waits on the calling thread, so several jobs can run side by
// side under one deadline.
template <typename R>
class BoundedJob {
 public:
  template <typename F>
  static BoundedJob start(runtime::Pool& lane, F f) {
    BoundedJob job;
    auto promise = std::make_shared<std::promise<std::optional<R>>>();
    job.future_ = promise->get_future();
    job.given_up_ = std::make_shared<std::atomic<bool>>(false);
    asio::post(lane, [promise, given_up = job.given_up_, f = std::move(f)]() mutable {
      std::optional<R> result;
      if (!given_up->load()) {
        try {
          result.emplace(f());
        } catch (...) {
        }
      }
      promise->set_value(std::move(result));
    });
    return job;
  }

  // The result, or nothing when `deadline` passed first or the job threw.
  std::optional<R> wait_until(std::chrono::steady_clock::time_point deadline) {
    if (future_.wait_until(deadline) != std::future_status::ready) {
      given_up_->store(true);
      return std::nullopt;
    }
    return future_.get();
  }

 private:
  std::future<std::optional<R>> future_;
  std::shared_ptr<std::atomic<bool>> given_up_;
};

// How long an update may wait for a host name to resolve: the application
// gives up on a request after 4 s.
inline constexpr std::chrono::milliseconds kResolveLimit{3000};

}  // namespace zr::handler
