/*
 * Checks that TickOrder releases ticks in start order though they finish in reverse, and ignores
 * numbers it does not hold.
 */
#include "probe/tick_order.h"

#include <gtest/gtest.h>

namespace {

// The send time serves as a label to tell ticks apart.
zr::engine::ProbeTick sent_at(uint64_t ms) {
  zr::engine::ProbeTick t;
  t.sent_ms = ms;
  return t;
}

}  // namespace

TEST(TickOrder, AFinishedTickWaitsForEveryTickStartedBeforeIt) {
  zr::probe::TickOrder order;
  const uint64_t a = order.start(), b = order.start(), c = order.start();
  order.finish(c, sent_at(3));
  order.finish(b, sent_at(2));
  EXPECT_FALSE(order.next_ready()) << "the first tick still waits";
  order.finish(a, sent_at(1));
  for (uint64_t want : {1, 2, 3}) {
    auto t = order.next_ready();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->sent_ms, want);
  }
  EXPECT_FALSE(order.next_ready());
  EXPECT_EQ(order.waiting(), 0u);
  // A number that is not waiting changes nothing.
  order.finish(a, sent_at(9));
  order.finish(99, sent_at(9));
  const uint64_t d = order.start();
  // Would yield a tick if either ignored finish had landed in the new slot.
  EXPECT_FALSE(order.next_ready());
  order.finish(d, sent_at(4));
  EXPECT_EQ(order.next_ready()->sent_ms, 4u);
}
