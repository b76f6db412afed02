// Waiting a bounded time for blocking work that cannot be cancelled, such as
// a host-name lookup (getaddrinfo has no time-out of its own).
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

namespace handler {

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

// How long an update may wait for a host name to resolve: the application
// gives up on a request after 4 s.
inline constexpr std::chrono::milliseconds kResolveLimit{3000};

}  // namespace handler
