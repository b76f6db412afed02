#include "core/live/reconciliation.h"

#include <gtest/gtest.h>

namespace app::live {
namespace {

using Next = Reconciliation::Next;

TEST(Reconciliation, SilentServiceGivesUpThenReconnectRearms) {
  Reconciliation r;
  ASSERT_TRUE(r.arm());
  EXPECT_FALSE(r.arm());  // a reconnect during the run starts nothing new
  for (int i = 0; i < 14; ++i) ASSERT_EQ(r.fetched(false, 0, 0), Next::retry) << i;
  EXPECT_EQ(r.fetched(false, 0, 0), Next::gaveUp);  // the 15th
  EXPECT_FALSE(r.running());
  // The service answers late: the next connect reconciles.
  ASSERT_TRUE(r.arm());
  EXPECT_EQ(r.fetched(true, 3, 3), Next::apply);
  EXPECT_TRUE(r.succeeded());
  EXPECT_FALSE(r.arm());  // once succeeded, never again
}

TEST(Reconciliation, AnswerOvertakenByAnEditIsDiscarded) {
  Reconciliation r;
  ASSERT_TRUE(r.arm());
  EXPECT_EQ(r.fetched(true, 0, 1), Next::retry);
  EXPECT_EQ(r.fetched(true, 1, 1), Next::apply);
  // Every answer overtaken still ends in the failure line.
  Reconciliation s;
  s.arm();
  for (int i = 0; i < 14; ++i) s.fetched(true, i, i + 1);
  EXPECT_EQ(s.fetched(true, 14, 15), Next::gaveUp);
}

}  // namespace
}  // namespace app::live
