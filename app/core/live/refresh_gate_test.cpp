#include "core/live/refresh_gate.h"

#include <gtest/gtest.h>

#include <string>

namespace app::live {
namespace {

TEST(RefreshGate, OneInFlightOneWaitingAndFreshCallbacks) {
  RefreshGate gate;
  std::string seen;
  EXPECT_TRUE(gate.request([&] { seen += "a"; }));
  // Three more requests while the first fetch runs: one fetch follows.
  EXPECT_FALSE(gate.request([&] { seen += "b"; }));
  EXPECT_FALSE(gate.request());
  EXPECT_FALSE(gate.request([&] { seen += "c"; }));
  EXPECT_TRUE(gate.finish());  // the first fetch served only "a"
  EXPECT_EQ(seen, "a");
  EXPECT_TRUE(gate.inFlight());
  EXPECT_FALSE(gate.finish());  // the follow-up served "b" and "c"
  EXPECT_EQ(seen, "abc");
  EXPECT_FALSE(gate.inFlight());
  EXPECT_TRUE(gate.request());  // idle again: starts at once
}

TEST(RefreshGate, CallbackMayAskAgain) {
  RefreshGate gate;
  int fetches = 1;
  gate.request([&] {
    if (gate.request()) ++fetches;
  });
  EXPECT_FALSE(gate.finish());
  EXPECT_EQ(fetches, 2);
  EXPECT_TRUE(gate.inFlight());
}

}  // namespace
}  // namespace app::live
