#include "echo/echo_book.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using zr::probe::EchoBook;

namespace {

const EchoBook::SteadyClock::time_point t0{std::chrono::hours(1)};
constexpr zr::probe::Ipv4 kTarget = 0xCB007103;  // 203.0.113.3
constexpr zr::probe::Ipv4 kOther = 0xCB007104;

}  // namespace

TEST(EchoBook, AReplyAnswersItsOwnEchoWhenEverItComesBeforeTheWaitEnds) {
  EchoBook book;
  // Ticks 200 ms apart, none answered yet: each reply must find its own
  // tick, however late it comes and in whatever order.
  for (uint64_t tick = 1; tick <= 5; ++tick) {
    book.add(tick, static_cast<uint16_t>(tick * 200), kTarget, 0, t0 + (tick - 1) * 200ms, 2s);
  }
  EXPECT_FALSE(book.match(600, kOther)) << "a reply from another host answers nothing";
  auto third = book.match(600, kTarget);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->owner, 3u);
  EXPECT_EQ(third->sent, t0 + 400ms);
  EXPECT_FALSE(book.match(600, kTarget)) << "a duplicate reply answers nothing";
  EXPECT_EQ(book.match(200, kTarget)->owner, 1u);

  // The wait ends 2 s after each send: tick 2's at t0 + 2.2 s.
  EXPECT_TRUE(book.expire(t0 + 2199ms).empty());
  auto lost = book.expire(t0 + 2200ms);
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(lost[0].owner, 2u);
  EXPECT_FALSE(book.match(400, kTarget)) << "a reply after the wait ended is too late";
  EXPECT_EQ(book.next_deadline(), t0 + 2600ms);
  EXPECT_EQ(book.expire(t0 + 10s).size(), 2u);
  EXPECT_TRUE(book.empty());
  EXPECT_FALSE(book.next_deadline());
}

TEST(EchoBook, SequenceNumbersStayInTheKindsRangeAndNeverRepeatOneStillWaiting) {
  EchoBook book(0x5000, 4096);
  EXPECT_EQ(book.add(1, 0x5000 + 7, kTarget, 0, t0, 2s), 0x5007);
  // The same wanted number (a wall clock that stepped back) moves on.
  EXPECT_EQ(book.add(2, 0x5000 + 7, kTarget, 0, t0 + 1ms, 2s), 0x5008);
  // The top of the range wraps to its bottom, never into another kind's.
  EXPECT_EQ(book.add(3, 0x5fff, kTarget, 0, t0 + 2ms, 2s), 0x5fff);
  EXPECT_EQ(book.add(4, 0x5fff, kTarget, 0, t0 + 3ms, 2s), 0x5000);
  // A cancelled send frees its number.
  book.cancel(0x5007);
  EXPECT_EQ(book.add(5, 0x5007, kTarget, 0, t0 + 4ms, 2s), 0x5007);
  EXPECT_EQ(book.size(), 4u);
}
