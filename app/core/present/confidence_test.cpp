/*
 * Checks the percent text and number for confidences widened from float, exact ones and non-finite
 * ones.
 */
#include "core/present/confidence.h"

#include <gtest/gtest.h>

#include <limits>

namespace app::present {
namespace {

// The lift must not act as rounding: 0.99995 becomes 99.995 + 0.0001 = 99.9951 and still cuts to
// 99, and 0.289 becomes 28.9001 and cuts to 28.
TEST(Confidence, CutTowardZeroWithoutTheFloatArtefact) {
  struct Row {
    double confidence;
    const char* want;
  };
  // Confidences arrive as 32-bit floats widened to double.
  const Row rows[] = {
      {static_cast<float>(0.29), "29%"},  // 0.28999999… would cut to 28
      {static_cast<float>(0.57), "57%"},  {static_cast<float>(0.8), "80%"},
      {static_cast<float>(0.999), "99%"}, {0.99995, "99%"},
      {1.0, "100%"},                      {0.0, "0%"},
      {0.289, "28%"},                     {std::numeric_limits<double>::quiet_NaN(), "---"},
  };
  for (const auto& r : rows) EXPECT_EQ(confidenceText(r.confidence), r.want) << r.confidence;
  // The number form reports a non-finite value as absent where the text shows dashes.
  EXPECT_EQ(confidencePercent(static_cast<float>(0.29)), 29);
  EXPECT_EQ(confidencePercent(std::numeric_limits<double>::infinity()), std::nullopt);
}

}  // namespace
}  // namespace app::present
