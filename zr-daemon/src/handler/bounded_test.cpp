#include "handler/bounded.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include <atomic>
#include <future>
#include <optional>

#include "wait_until.h"

namespace zr::handler {
namespace {

using namespace std::chrono_literals;

// A lookup that returns after its caller's io_context is gone must leave
// that context alone: whether the caller gave up on it and finished, or was
// destroyed while still waiting. (The sanitizer passes see the difference.)
TEST(AwaitBounded, ALookupReturningAfterItsCallerIsGoneTouchesNothingOfIt) {
  enum class Caller { kGaveUp, kDestroyedWaiting };
  for (Caller caller : {Caller::kGaveUp, Caller::kDestroyedWaiting}) {
    runtime::Pool lane(1);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto ran = std::make_shared<std::atomic<bool>>(false);
    auto started = std::make_shared<std::atomic<bool>>(false);
    std::optional<std::optional<int>> got;
    {
      asio::io_context io;
      asio::co_spawn(
          io,
          [&]() -> asio::awaitable<void> {
            auto job = [released, ran, started] {
              *started = true;
              released.wait();
              *ran = true;
              return 1;
            };
            got = co_await await_bounded(lane, std::move(job), caller == Caller::kGaveUp ? 20ms : 1h);
          },
          asio::detached);
      if (caller == Caller::kGaveUp) {
        io.run();
        EXPECT_TRUE(got.has_value() && !got->has_value()) << "gave up with nothing";
      } else {
        // The lookup is running and its caller waits when the context goes.
        EXPECT_TRUE(testwait::until([&] {
          io.poll();
          return started->load();
        }));
        EXPECT_FALSE(got.has_value());
      }
    }
    release.set_value();
    lane.join();
    EXPECT_TRUE(*ran);
  }
}

}  // namespace
}  // namespace zr::handler
