/*
 * Spends one token per line under the mutex and hands the line to the sink after unlocking; a line
 * that finds less than one token is counted instead. The first drop arms the timer, whose handler
 * takes and clears the count and writes one summary, so the next drop starts a new period. That
 * summary appears only while the executor given to create is being run.
 */
#include "server/rate_limited_log.h"

#include <string>

namespace zr::server {

std::shared_ptr<RateLimitedLog> RateLimitedLog::create(LogFn sink, asio::any_io_executor ex, LogLimits limits) {
  return std::shared_ptr<RateLimitedLog>(new RateLimitedLog(std::move(sink), std::move(ex), limits));
}

RateLimitedLog::RateLimitedLog(LogFn sink, asio::any_io_executor ex, LogLimits limits)
    : sink_(std::move(sink)),
      limits_(limits),
      timer_(std::move(ex)),
      tokens_(static_cast<double>(limits.burst)),
      refilled_at_(Clock::now()) {}

LogFn RateLimitedLog::fn() {
  return [self = shared_from_this()](std::string_view line) { self->write(line); };
}

void RateLimitedLog::write(std::string_view line) {
  {
    std::lock_guard lock(mu_);
    const auto now = Clock::now();
    // Fractions are kept: with a refill of 1000 ms, a gap of 250 ms earns 0.25 token, so short
    // gaps add up.
    const double earned = std::chrono::duration<double>(now - refilled_at_) /
                          std::chrono::duration<double>(limits_.refill);
    tokens_ = std::min(static_cast<double>(limits_.burst), tokens_ + earned);
    refilled_at_ = now;
    if (tokens_ < 1.0) {
      if (dropped_++ == 0) dropping_since_ = now;
      if (!report_pending_) {
        report_pending_ = true;
        timer_.expires_after(limits_.report_after);
        // The handler owns a reference, so the limiter lives until a pending report has run.
        timer_.async_wait([self = shared_from_this()](std::error_code ec) {
          if (!ec) self->report();
        });
      }
      return;
    }
    tokens_ -= 1.0;
  }
  sink_(line);
}

void RateLimitedLog::report() {
  std::uint64_t n = 0;
  Clock::duration span{};
  {
    std::lock_guard lock(mu_);
    n = dropped_;
    span = Clock::now() - dropping_since_;
    dropped_ = 0;
    report_pending_ = false;
  }
  if (n == 0) return;
  // Whole seconds, rounded down but never below 1: a span of 50 ms reads "1 s".
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span).count();
  sink_("[zr-ipc] too many connection errors: " + std::to_string(n) + " lines dropped in the last " +
        std::to_string(seconds < 1 ? 1 : seconds) + " s");
}

}  // namespace zr::server
