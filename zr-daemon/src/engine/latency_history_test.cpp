#include "engine/latency_history.h"

#include <gtest/gtest.h>

#include <string>

using zr::engine::LatencyHistory;

namespace {

// Plays `ticks`, one character a tick: 'r' a reply, 'x' a lost echo; 'L'
// followed by a digit n: the internet judged lost, its outage begun n
// results ago; 'B': judged back. Returns the window's results as the same
// letters.
std::string play(LatencyHistory& h, const std::string& ticks) {
  uint64_t ms = 0;
  for (size_t i = 0; i < ticks.size(); ++i) {
    const char c = ticks[i];
    if (c == 'L') {
      h.internet_lost(static_cast<size_t>(ticks[++i] - '0'));
    } else if (c == 'B') {
      h.internet_back();
    } else {
      ms += 200;
      h.push({c == 'r' ? std::optional<float>(20.0f) : std::nullopt, ms});
    }
  }
  std::string out;
  for (const auto& r : h.window().results()) out += r.rtt_ms ? 'r' : 'x';
  return out;
}

}  // namespace

TEST(LatencyHistory, WindowAcrossOutages) {
  const struct {
    const char* name;
    std::string ticks;
    std::string window;
  } cases[] = {
      {"the outage alone while it lasts, from its first result",
       "rrxr"
       "xxxx"
       "L4"
       "xx",
       "xxxxxx"},
      {"back: what came before the outage, without the outage's results",
       "rrxr"
       "xxxx"
       "L4"
       "xx"
       "B"
       "r",
       "rrxrr"},
      {"however long the outage was",
       "rx"
       "xxxx"
       "L4" +
           std::string(300, 'x') +
           "B"
           "r",
       "rxr"},
      {"a lossy path before the outage is still lossy after it",
       "rxrx"
       "xxxx"
       "L4"
       "xx"
       "B"
       "rr",
       "rxrxrr"},
      {"back without an outage changes nothing",
       "rxr"
       "B"
       "r",
       "rxrr"},
      {"two outages in a row",
       "rx"
       "xxxx"
       "L4"
       "x"
       "B"
       "r"
       "xxxx"
       "L4"
       "x"
       "B"
       "r",
       "rxrr"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LatencyHistory h;
    EXPECT_EQ(play(h, c.ticks), c.window);
  }
}

TEST(LatencyHistory, ClearForgetsTheOutageAndCapacityHolds) {
  LatencyHistory h(4);
  EXPECT_EQ(play(h,
                 "rrrxx"
                 "L2"
                 "x"),
            "xxx");
  h.clear();
  EXPECT_EQ(play(h,
                 "r"
                 "B"
                 "r"),
            "rr");  // nothing from before the clear comes back

  // The outage's results do not push out those from before it.
  LatencyHistory small(4);
  EXPECT_EQ(play(small,
                 "xxrrrr"
                 "xxxx"
                 "L4"
                 "xxxxxx"
                 "B"
                 "r"),
            "rrrr");
}
