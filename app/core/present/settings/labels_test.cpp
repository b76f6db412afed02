/*
 * Pins the exact strings the settings labels produce, one table of values per group of labels and
 * literal comparisons for the fixed texts. The tables mix ordinary slider values with fractions at
 * a rounding edge and with NaN or infinity, which must read "---".
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/present/settings/labels.h"

namespace app::present::settings {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(SettingsLabels, FiguresBesideTheSliders) {
  struct Row {
    double value;
    const char* opacity;
  };
  // 0.5049 is 50.49 %, which rounds down to "50%", while 0.625 is 62.5 % and its half rounds away
  // from zero to "63%".
  for (const Row& r : {Row{0.625, "63%"}, Row{0.2, "20%"}, Row{1.0, "100%"}, Row{0.805, "81%"},
                       Row{0.5049, "50%"}, Row{kNaN, "---"}}) {
    EXPECT_EQ(opacityLabel(r.value), r.opacity) << r.value;
  }

  struct Interval {
    double ms;
    const char* text;
  };
  // Two significant digits decide these: 1234 ms is 1.234 s and reads "1.2s". 300.00000000000006
  // stands for floating-point noise, which must not reach the text.
  for (const Interval& r : {Interval{200, "0.2s"}, Interval{250, "0.25s"}, Interval{1000, "1s"},
                            Interval{1500, "1.5s"}, Interval{1234, "1.2s"}, Interval{5000, "5s"},
                            Interval{300.00000000000006, "0.3s"}, Interval{100, "0.1s"},
                            Interval{10000, "10s"}, Interval{kInf, "---"}}) {
    EXPECT_EQ(intervalLabel(r.ms), r.text) << r.ms;
  }

  struct Threshold {
    double value;
    const char* loss;
    const char* latency;
  };
  // One value feeds both labels, since both cut toward zero: 19.99 gives "19%" and "19 ms", never
  // 20.
  for (const Threshold& r : {Threshold{2, "2%", "2 ms"}, Threshold{2.5, "2%", "2 ms"},
                             Threshold{19.99, "19%", "19 ms"}, Threshold{150, "150%", "150 ms"},
                             Threshold{kNaN, "---", "---"}}) {
    EXPECT_EQ(lossThresholdLabel(r.value), r.loss) << r.value;
    EXPECT_EQ(latencyThresholdLabel(r.value), r.latency) << r.value;
  }
}

TEST(SettingsLabels, VersionExportAndFixedTexts) {
  EXPECT_EQ(versionLine("0.1.0", "57"), "Version 0.1.0 (57)");
  EXPECT_EQ(versionLine("0.1.0", ""), "Version 0.1.0 (—)");
  EXPECT_EQ(versionLine("", ""), "Version — (—)");

  // The expected path sits between U+2068 and U+2069, the Unicode first-strong isolate and its end
  // mark, so right-to-left characters in a path cannot reorder the words around it.
  EXPECT_EQ(exportResultLine(std::string("/home/ana/Desktop/Korvanelle-diagnostics-1765500000123.tar.gz")),
            "Saved to \u2068/home/ana/Desktop/Korvanelle-diagnostics-1765500000123.tar.gz\u2069");
  EXPECT_EQ(exportResultLine(std::nullopt), "Export failed — is monitoring running?");

  EXPECT_EQ(testServerPlaceholder(), "Default: 1.1.1.1 (Cloudflare)");

  ProductLink link = productLink();
  EXPECT_EQ(link.url, "https://" + link.title);
  EXPECT_EQ(link.title.find("://"), std::string::npos);
}

}  // namespace
}  // namespace app::present::settings
