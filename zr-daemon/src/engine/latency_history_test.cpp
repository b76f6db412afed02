#include "engine/latency_history.h"

#include <gtest/gtest.h>

#include <string>

using zr::engine::LatencyHistory;
using std::chrono::milliseconds;

namespace {

// Plays `ticks`, one character a tick 200 ms apart: 'r' a reply, 'x' a lost
// echo; 'L' and 'B' (the internet lost or back, as the engine calls them on
// the second tick of a change) act at the time of the tick that follows.
// Returns the window's results as the same letters.
std::string play(LatencyHistory& h, const std::string& ticks) {
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
  uint64_t ms = 0;
  for (char c : ticks) {
    if (c == 'L') {
      h.internet_lost(now + milliseconds(200));
    } else if (c == 'B') {
      h.internet_back(now + milliseconds(200));
    } else {
      now += milliseconds(200);
      ms += 200;
      h.push({c == 'r' ? std::optional<float>(20.0f) : std::nullopt, ms});
    }
  }
  std::string out;
  for (const auto& r : h.window().results()) out += r.rtt_ms ? 'r' : 'x';
  return out;
}

}  // namespace

TEST(LatencyHistory, WindowAcrossSpellsWithoutInternet) {
  const struct {
    const char* name;
    std::string ticks;
    std::string window;
  } cases[] = {
      {"the outage alone while it lasts", "rrxr" "x" "L" "xx", "xx"},
      {"a short spell gives back what came before it, without its own results",
       "rrxr" "x" "L" "xx" "r" "B" "r", "rrxrrr"},
      {"a spell that came and went and came again inside it is one spell",
       "rrxr" "x" "L" "x" "r" "x" "r" "B" "r", "rrxrrr"},
      // 25 missed ticks of 200 ms: 5 s from the change to its end, the limit.
      {"a spell of exactly the limit is still short", "rx" "x" "L" + std::string(24, 'x') + "r" "B" "r", "rxrr"},
      {"a longer one starts afresh", "rx" "x" "L" + std::string(25, 'x') + "r" "B" "r", "r"},
      {"back without a spell starts afresh", "rxr" "B" "r", "r"},
      {"two short spells in a row", "rx" "x" "L" "x" "r" "B" "r" "x" "L" "x" "r" "B" "r", "rxrrrr"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LatencyHistory h;
    EXPECT_EQ(play(h, c.ticks), c.window);
  }
}

TEST(LatencyHistory, ClearForgetsTheSpellAndCapacityHolds) {
  LatencyHistory h(4);
  EXPECT_EQ(play(h, "rrrxx" "L" "x"), "x");
  h.clear();
  EXPECT_EQ(play(h, "r" "B" "r"), "r");  // nothing from before the clear comes back

  // The spell's results do not push out those from before it.
  LatencyHistory small(4);
  EXPECT_EQ(play(small, "xxrrrr" "x" "L" "x" "r" "B" "r"), "rrrr");
}
