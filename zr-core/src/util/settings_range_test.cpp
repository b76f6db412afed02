/*
 * Feeds raw doubles to six settings functions and compares the results with fixed expectations,
 * which pins down both defaults and limits. One test drives a table in which a row gives one input
 * and what all six must return for it. The other covers fractions and an input beyond the range of
 * a float.
 */
#include "util/settings_range.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

namespace s = zr::util::settings;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// The largest uint32_t, exact as a double. A float keeps 24 significant bits, so the last table
// row expects 4294967296.0f for the latency and jitter thresholds.
constexpr double kMaxU32 = 4294967295.0;

TEST(SettingsRange, EveryValueFallsInItsDocumentedRange) {
  // Low inputs are not treated alike in all columns: 1 is raised to 100 for the interval, yet 1023
  // gives the port default 8787 rather than 1024.
  struct Row {
    double in;
    uint32_t interval, retention, port;
    float loss, latency, jitter;
  };
  // clang-format off
  const Row rows[] = {
      // in        interval retention port   loss    latency  jitter
      {kNaN,       200,     2,        8787,  2.0f,   150.0f,  30.0f},
      {kInf,       200,     2,        8787,  2.0f,   150.0f,  30.0f},
      {-kInf,      200,     2,        8787,  2.0f,   150.0f,  30.0f},
      {0,          200,     2,        8787,  2.0f,   150.0f,  30.0f},
      {-5,         200,     2,        8787,  2.0f,   150.0f,  30.0f},
      {1,          100,     1,        8787,  1.0f,   1.0f,    1.0f},
      {50,         100,     50,       8787,  50.0f,  50.0f,   50.0f},
      {1023,       1023,    168,      8787,  100.0f, 1023.0f, 1023.0f},
      {1024,       1024,    168,      1024,  100.0f, 1024.0f, 1024.0f},
      {20000,      10000,   168,      20000, 100.0f, 20000.0f, 20000.0f},
      {70000,      10000,   168,      65535, 100.0f, 70000.0f, 70000.0f},
      {100000,     10000,   168,      65535, 100.0f, 100000.0f, 100000.0f},
      {kMaxU32,    10000,   168,      65535, 100.0f, 4294967296.0f, 4294967296.0f},
  };
  // clang-format on
  for (const Row& r : rows) {
    SCOPED_TRACE(r.in);
    EXPECT_EQ(s::probe_interval_ms(r.in), r.interval);
    EXPECT_EQ(s::retention_hours(r.in), r.retention);
    EXPECT_EQ(s::stream_port(r.in), r.port);
    EXPECT_EQ(s::loss_threshold_pct(r.in), r.loss);
    EXPECT_EQ(s::latency_threshold_ms(r.in), r.latency);
    EXPECT_EQ(s::jitter_threshold_ms(r.in), r.jitter);
  }
}

TEST(SettingsRange, FractionsRoundHalvesAwayFromZeroAndHugeThresholdsStayFinite) {
  // Rounding halves to even would give 150 here and 2 for the 2.5 hours below.
  EXPECT_EQ(s::probe_interval_ms(150.5), 151u);
  EXPECT_EQ(s::probe_interval_ms(150.4), 150u);
  EXPECT_EQ(s::probe_interval_ms(0.4), 200u);  // rounds to 0: the default
  EXPECT_EQ(s::retention_hours(2.5), 3u);
  // 1e300 lies far above the largest float, about 3.4e38.
  EXPECT_TRUE(std::isfinite(s::latency_threshold_ms(1e300)));
  EXPECT_FLOAT_EQ(s::loss_threshold_pct(2.5), 2.5f);
}

}  // namespace
