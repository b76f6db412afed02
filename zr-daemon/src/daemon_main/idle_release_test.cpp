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
  for (int i = 0; i < 20; ++i) idle->note();
  ASSERT_TRUE(testwait::until([&] { return released.load() >= 1; }));
  EXPECT_EQ(released.load(), 1);
  idle->note();
  ASSERT_TRUE(testwait::until([&] { return released.load() >= 2; }));
  rt.stop();
  rt.join();
  EXPECT_EQ(released.load(), 2);
}
