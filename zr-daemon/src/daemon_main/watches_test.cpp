#include "daemon_main/watches.h"
#include "wait_until.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <atomic>
#include <chrono>

namespace {

using std::chrono::milliseconds;

TEST(ParentWatch, NoticesAnyNewParentNotOnlyInit) {
  // A subreaper adopting the orphan gives a parent other than 1.
  for (pid_t adopter : {pid_t{1}, pid_t{4242}}) {
    asio::io_context io;
    std::atomic<int> reads{0};
    bool gone = false;
    ::testing::internal::CaptureStderr();
    zr::daemon_main::start_parent_watch(
        io, 777,
        [&] {
          gone = true;
          io.stop();
        },
        milliseconds(10), [&] { return ++reads < 4 ? pid_t{777} : adopter; });
    io.run_for(testwait::kGenerous);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(gone) << adopter;
    EXPECT_EQ(reads.load(), 4) << "checked at once, then once per period";
    EXPECT_EQ(err, "[zr-daemon] parent gone — shutting down\n");
  }
}

TEST(ParentWatch, StaysQuietWhileTheParentLives) {
  asio::io_context io;
  std::atomic<int> reads{0};
  bool gone = false;
  const auto started = std::chrono::steady_clock::now();
  zr::daemon_main::start_parent_watch(io, 777, [&] { gone = true; }, milliseconds(20), [&] {
    if (++reads == 5) io.stop();
    return pid_t{777};
  });
  io.run_for(testwait::kGenerous);
  EXPECT_FALSE(gone);
  // Checked repeatedly, and never more often than once a period: the fifth
  // check comes four periods after the first, at the earliest.
  EXPECT_EQ(reads.load(), 5);
  EXPECT_GE(std::chrono::steady_clock::now() - started, milliseconds(79));
}

TEST(ParentWatch, TheRealParentAliveWakesNothing) {
  // The watch on the real parent (this test's runner, alive throughout)
  // must neither fire nor end early, whichever way it waits.
  asio::io_context io;
  bool gone = false;
  zr::daemon_main::start_parent_watch(io, ::getppid(), [&] { gone = true; }, milliseconds(20));
  io.run_for(milliseconds(300));
  EXPECT_FALSE(gone);
}

TEST(SigtermWatch, FirstSignalRunsShutdownOnce) {
  asio::io_context io;
  int calls = 0;
  ::testing::internal::CaptureStderr();
  zr::daemon_main::start_termination_watch(io, [&] { ++calls; });
  io.poll();  // registers the handler
  ASSERT_EQ(::raise(SIGTERM), 0);
  io.run_for(milliseconds(500));
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(err, "[zr-daemon] SIGTERM — flushing and shutting down\n");
}

}  // namespace
