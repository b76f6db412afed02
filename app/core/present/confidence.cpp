/*
 * Scales a confidence to percent, adds the lift and leaves the cut to the text helpers; both forms
 * use the same expression so that number and text agree.
 */
#include "core/present/confidence.h"

#include "core/text/cformat.h"

namespace app::present {

std::optional<int64_t> confidencePercent(double confidence) {
  return text::truncated(confidence * 100 + 1e-4);
}

std::string confidenceText(double confidence) {
  return text::truncatedWith(confidence * 100 + 1e-4, "%");
}

}  // namespace app::present
