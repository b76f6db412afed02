/*
 * Sends bursts of notes through a real runtime with a 50 ms quiet spell and counts the releases in
 * an atomic, because the callback runs on a pool thread.
 */
#include "daemon_main/idle_release.h"

#include <gtest/gtest.h>

#include <atomic>

#include "runtime/runtime.h"
#include "wait_until.h"

using namespace std::chrono_literals;

TEST(IdleRelease, ABurstOfRequestsIsReleasedOnceAfterItsQuietSpell) {
  zr::runtime::Runtime rt;
  std::atomic<int> released{0};
  auto idle = zr::daemon_main::IdleRelease::create(rt.io(), rt.blocking(), 50ms, [&] { ++released; });
  EXPECT_FALSE(idle->due());
  EXPECT_FALSE(idle->ever_noted());
  for (int i = 0; i < 20; ++i) idle->note();
  EXPECT_TRUE(idle->ever_noted());
  EXPECT_TRUE(idle->due()) << "a sweep now leaves its memory to the release";
  ASSERT_TRUE(testwait::until([&] { return released.load() >= 1; }));
  EXPECT_EQ(released.load(), 1);
  // No wait is needed: the flag is cleared before the release is posted, so a counted release
  // implies it is down.
  EXPECT_FALSE(idle->due()) << "nothing due: a sweep gives back its own memory";
  EXPECT_TRUE(idle->ever_noted()) << "history was looked at: what helps it next time stays";
  idle->note();
  ASSERT_TRUE(testwait::until([&] { return released.load() >= 2; }));
  rt.stop();
  rt.join();
  EXPECT_EQ(released.load(), 2);
}
