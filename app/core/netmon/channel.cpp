#include "core/netmon/channel.h"

namespace app::netmon {

namespace {

// (f − base) / 5 when f lies in [lo, hi] on the 5 MHz raster of base.
int onRaster(int f, int base, int lo, int hi) {
  if (f < lo || f > hi || (f - base) % 5 != 0) return 0;
  return (f - base) / 5;
}

}  // namespace

int channelFromFrequency(int f) {
  if (f == 2484) return 14;
  if (f == 5935) return 2;  // the one 6 GHz channel off the band's raster
  if (int c = onRaster(f, 2407, 2412, 2472)) return c;
  if (int c = onRaster(f, 5000, 5005, 5895)) return c;
  return onRaster(f, 5950, 5955, 7115);
}

}  // namespace app::netmon
