/*
 * Drives receivers of an in-memory event log with a coroutine on an io_context that the test's own
 * thread runs. run() returns only when that coroutine has finished, even if it has to wait in
 * between, so the checks after it see final results.
 */
#include "handler/event_receiver.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <thread>
#include <vector>

namespace zr::handler {
namespace {

korvanelle::v1::Event event(uint64_t seq) {
  korvanelle::v1::Event e;
  e.set_seq(seq);
  // Calling the mutable accessor is enough to mark this payload as present, even though it stays
  // empty.
  e.mutable_measurement_tick();
  return e;
}

TEST(EventReceiver, OnlyLaterEventsInOrderThenClosed) {
  auto log = engine::EventLog::create();
  log->append(event(1));
  log->append(event(2));

  asio::io_context io;
  auto receiver = make_event_receiver(*log, io.get_executor());
  std::vector<uint64_t> seen;
  bool closed = false;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        for (;;) {
          auto got = co_await receiver->recv();
          if (got.kind == server::Received::Kind::kClosed) {
            closed = true;
            co_return;
          }
          if (got.kind == server::Received::Kind::kEvent) seen.push_back(got.event->seq());
        }
      },
      asio::detached);
  // Events appended from another thread while the task waits.
  std::thread producer([&] {
    // These 38 events stay far below the 512 a receiver may fall behind, so no lag can open a gap
    // in the sequence, however the threads interleave.
    for (uint64_t s = 3; s <= 40; ++s) log->append(event(s));
    log->close();
  });
  io.run();
  producer.join();
  ASSERT_TRUE(closed);
  std::vector<uint64_t> want;
  for (uint64_t s = 3; s <= 40; ++s) want.push_back(s);
  EXPECT_EQ(seen, want);
}

TEST(EventReceiver, LagIsReported) {
  auto log = engine::EventLog::create();
  asio::io_context io;
  auto receiver = make_event_receiver(*log, io.get_executor());
  // All 600 are appended before the first recv(). The newest 512 remain readable, so 600 - 512 =
  // 88 are lost and reading resumes at 89.
  for (uint64_t s = 1; s <= 600; ++s) log->append(event(s));
  server::Received first;
  server::Received second;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        first = co_await receiver->recv();
        second = co_await receiver->recv();
      },
      asio::detached);
  io.run();
  EXPECT_EQ(first.kind, server::Received::Kind::kLagged);
  EXPECT_EQ(first.lost, 88u);
  ASSERT_EQ(second.kind, server::Received::Kind::kEvent);
  EXPECT_EQ(second.event->seq(), 89u);
}

}  // namespace
}  // namespace zr::handler
