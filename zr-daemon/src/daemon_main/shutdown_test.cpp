/*
 * Checks that each way out of the process ends with the expected status and within the expected
 * time. The exit calls never return, so each runs in a child process through EXPECT_EXIT, while
 * the parent checks the status and, in two tests, times the whole round trip.
 */
#include "daemon_main/shutdown.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

milliseconds elapsed_since(Clock::time_point t0) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - t0);
}

class FlushAndExitDeathTest : public ::testing::Test {
 protected:
  // The threadsafe style re-executes the binary for each child instead of continuing from a bare
  // fork.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// The waits are far apart from what is asserted, so a loaded machine
// (death tests re-run this binary) cannot make these fail.
TEST_F(FlushAndExitDeathTest, ExitsZeroAsSoonAsTheWriterAnswers) {
  auto t0 = Clock::now();
  EXPECT_EXIT(zr::daemon_main::flush_and_exit(
                  [] {
                    // Shared ownership keeps the promise alive in the detached thread after this
                    // callable has returned its future.
                    auto p = std::make_shared<std::promise<void>>();
                    std::thread([p] {
                      std::this_thread::sleep_for(milliseconds(50));
                      p->set_value();
                    }).detach();
                    return p->get_future();
                  },
                  milliseconds(60'000)),
              ::testing::ExitedWithCode(0), "");
  // Half the 60 s limit, so passing shows that the answer ended the wait.
  EXPECT_LT(elapsed_since(t0), milliseconds(30'000));
}

TEST_F(FlushAndExitDeathTest, WriterThatNeverAnswersCostsAtMostTheWait) {
  // The promise outlives the wait: the writer is stuck, not gone.
  static std::promise<void> stuck;
  auto t0 = Clock::now();
  EXPECT_EXIT(zr::daemon_main::flush_and_exit([] { return stuck.get_future(); }, milliseconds(300)),
              ::testing::ExitedWithCode(0), "");
  const auto took = elapsed_since(t0);
  // Child start-up only adds to the parent's measurement, so the lower bound holds.
  EXPECT_GE(took, milliseconds(300));
  EXPECT_LT(took, milliseconds(30'000));
}

TEST_F(FlushAndExitDeathTest, WriterGoneOrQueueFailingStillExitsZero) {
  EXPECT_EXIT(zr::daemon_main::flush_and_exit([] {
                std::promise<void> dropped;  // broken promise: the writer ended
                return dropped.get_future();
              }),
              ::testing::ExitedWithCode(0), "");
  // The throw leaves the future without shared state, so valid() is false and the wait is skipped.
  EXPECT_EXIT(zr::daemon_main::flush_and_exit(
                  []() -> std::future<void> { throw std::runtime_error("queue closed"); }),
              ::testing::ExitedWithCode(0), "");
}

TEST_F(FlushAndExitDeathTest, FatalExitFlushesBufferedOutput) {
  EXPECT_EXIT(
      {
        std::fputs("[zr-daemon] buffered line\n", stderr);
        zr::daemon_main::exit_now(1);
      },
      ::testing::ExitedWithCode(1), "buffered line");
}

}  // namespace
