/*
 * Drives the limiter with tiny limits and a captured sink: one test runs the io_context to get the
 * drop report, the other never runs it and looks only at the refill.
 */
#include "server/rate_limited_log.h"
#include "log_capture.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include <chrono>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(RateLimitedLog, BurstPassesTheRestIsCountedOnce) {
  asio::io_context io;
  testlog::LogCapture sink;
  // A refill of one hour means no further token is earned during the test, so exactly 3 of the 10
  // lines pass.
  auto log = zr::server::RateLimitedLog::create(sink.sink(), io.get_executor(), {3, 1h, 50ms});
  auto write = log->fn();
  for (int i = 0; i < 10; ++i) write("[zr-ipc] connection error: " + std::to_string(i));
  EXPECT_EQ(sink.lines(), (std::vector<std::string>{"[zr-ipc] connection error: 0", "[zr-ipc] connection error: 1",
                                                    "[zr-ipc] connection error: 2"}));
  io.run_for(1s);  // the report is due 50 ms after the first dropped line
  const auto lines = sink.lines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[3], "[zr-ipc] too many connection errors: 7 lines dropped in the last 1 s");
  // Nothing more to report: no second line.
  io.restart();
  // The report cleared the count and no line was dropped since, so the timer is not armed again.
  io.run_for(200ms);
  EXPECT_EQ(sink.lines().size(), 4u);
}

TEST(RateLimitedLog, TheBucketRefills) {
  asio::io_context io;
  testlog::LogCapture sink;
  auto log = zr::server::RateLimitedLog::create(sink.sink(), io.get_executor(), {2, 20ms, 10s});
  for (int i = 0; i < 5; ++i) log->write("x");
  EXPECT_EQ(sink.lines().size(), 2u);
  // 100 ms at one token per 20 ms would earn 5, but the bucket is capped at 2.
  std::this_thread::sleep_for(100ms);  // room for two more, not more than the burst
  for (int i = 0; i < 5; ++i) log->write("y");
  EXPECT_EQ(sink.lines(), (std::vector<std::string>{"x", "x", "y", "y"}));
}

}  // namespace
