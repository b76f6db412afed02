#include "core/netmon/channel.h"

#include <gtest/gtest.h>

namespace app::netmon {
namespace {

TEST(ChannelFromFrequency, Bands) {
  struct Case {
    int mhz, channel;
  };
  const Case cases[] = {
      // 2.4 GHz
      {2412, 1}, {2437, 6}, {2472, 13}, {2484, 14},
      // 5 GHz
      {5180, 36}, {5500, 100}, {5825, 165}, {5885, 177},
      // 6 GHz
      {5955, 1}, {6115, 33}, {7115, 233}, {5935, 2},
      // unknown: outside the bands, or off the 5 MHz raster
      {0, 0}, {2407, 0}, {2413, 0}, {2477, 0}, {2500, 0}, {5000, 0}, {5182, 0},
      {5925, 0}, {5950, 0}, {7120, 0}, {58320, 0}, {-5, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(channelFromFrequency(c.mhz), c.channel) << c.mhz;
}

}  // namespace
}  // namespace app::netmon
