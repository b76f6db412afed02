/*
 * Pins the two pure helpers of the probing half without opening a socket: the sequence number
 * packed from TTL and attempt, and the sorting of a report's sender into this computer or a
 * router.
 */
#include "pathtrace/ttl_trace.h"

#include <gtest/gtest.h>

TEST(TraceSeq, FirstAttemptKeepsTheClassicNumberLaterOnesStayApart) {
  EXPECT_EQ(zr::pathtrace::trace_seq(3), 0x4003);
  EXPECT_EQ(zr::pathtrace::trace_seq(3, 1), 0x4013);
  EXPECT_EQ(zr::pathtrace::trace_seq(12, 255), 0x4ffc);
  // Gives 0x4011 against 0x400b: the attempt starts above the TTL's four bits.
  EXPECT_NE(zr::pathtrace::trace_seq(1, 1), zr::pathtrace::trace_seq(11, 0));
}

TEST(ErrorReports, OurOwnStackIsNotARouter) {
  using zr::pathtrace::Ipv4;
  const std::optional<Ipv4> self = Ipv4{192, 0, 2, 2};
  EXPECT_TRUE(zr::pathtrace::is_own_report({192, 0, 2, 2}, self));
  EXPECT_TRUE(zr::pathtrace::is_own_report({127, 0, 0, 1}, self));
  EXPECT_TRUE(zr::pathtrace::is_own_report({0, 0, 0, 0}, std::nullopt));
  EXPECT_FALSE(zr::pathtrace::is_own_report({192, 0, 2, 1}, self));
  EXPECT_FALSE(zr::pathtrace::is_own_report({192, 0, 2, 2}, std::nullopt));
}
