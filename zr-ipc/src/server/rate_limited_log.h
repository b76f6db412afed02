// Connection lines under a flood. Every faulty connection writes one line,
// so a client that opens bad connections in a loop could write hundreds of
// megabytes to standard error, which is also the application's Service log
// feed. Lines pass while a bucket of `burst` tokens, refilled at one per
// `refill`, has any; the rest are counted, and one line says how many were
// dropped, `report_after` after the first of them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

#include <asio/any_io_executor.hpp>
#include <asio/steady_timer.hpp>

#include "server/server.h"

namespace zr::server {

struct LogLimits {
  std::size_t burst = 64;
  std::chrono::milliseconds refill{1000};
  std::chrono::milliseconds report_after{10'000};
};

class RateLimitedLog : public std::enable_shared_from_this<RateLimitedLog> {
 public:
  // The report line: "[zr-ipc] too many connection errors: {n} lines dropped
  // in the last {s} s".
  static std::shared_ptr<RateLimitedLog> create(LogFn sink, asio::any_io_executor ex, LogLimits limits = {});

  // Thread-safe.
  void write(std::string_view line);
  // A LogFn for connections that holds this limiter.
  LogFn fn();

 private:
  using Clock = std::chrono::steady_clock;
  RateLimitedLog(LogFn sink, asio::any_io_executor ex, LogLimits limits);
  void report();

  LogFn sink_;
  LogLimits limits_;
  asio::steady_timer timer_;
  std::mutex mu_;
  double tokens_;
  Clock::time_point refilled_at_;
  std::uint64_t dropped_ = 0;
  Clock::time_point dropping_since_{};
  bool report_pending_ = false;
};

}  // namespace zr::server
