#include "daemon_main/idle_release.h"

#include <gtest/gtest.h>

#include <atomic>

#include "runtime/pool.h"
#include "runtime/runtime.h"
#include "wait_until.h"

using namespace std::chrono_literals;

// Batches close together share one trim; none runs while history's memory
// waits for its release (a panel's requests had the batch handed over), and
// the next batch after that release is trimmed again.
TEST(BatchTrim, TrimsAfterBatchesUnlessHistoryIsDue) {
  zr::runtime::Runtime rt;
  // One thread: the trims run in the order they were decided.
  zr::runtime::Pool pool{1};
  std::atomic<bool> due{false};
  std::atomic<int> trims{0};
  auto trim = zr::daemon_main::BatchTrim::create(rt.io(), pool, 30ms, [&] { return due.load(); },
                                                 [&] { ++trims; });
  for (int i = 0; i < 5; ++i) trim->batch_done();
  ASSERT_TRUE(testwait::until([&] { return trims.load() >= 1; }));
  EXPECT_EQ(trims.load(), 1);

  due = true;
  trim->batch_done();
  // A second trimmer on the same io thread, with the same delay, fires after
  // the first one's timer, so the first has decided by then.
  std::atomic<int> marker{0};
  auto after = zr::daemon_main::BatchTrim::create(rt.io(), pool, 30ms, [] { return false; },
                                                  [&] { ++marker; });
  after->batch_done();
  ASSERT_TRUE(testwait::until([&] { return marker.load() == 1; }));
  EXPECT_EQ(trims.load(), 1);

  due = false;
  trim->batch_done();
  ASSERT_TRUE(testwait::until([&] { return trims.load() >= 2; }));
  rt.stop();
  rt.join();
  pool.join();
  EXPECT_EQ(trims.load(), 2);
}
