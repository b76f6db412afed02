/*
 * Tries sizeSegments with each overlay size selected and checks the whole row of segments against
 * it.
 */
#include "core/present/overlay/quick_settings.h"

#include <gtest/gtest.h>

namespace app::present::overlay {
namespace {

TEST(OverlayQuickSettings, OneSelectedSegmentInSizeOrder) {
  for (OverlaySize selected : kAllOverlaySizes) {
    auto segs = sizeSegments(selected);
    const char* titles[] = {"Tiny", "Compact", "Expanded"};
    for (std::size_t i = 0; i < segs.size(); ++i) {
      SCOPED_TRACE(titles[i]);
      EXPECT_EQ(segs[i].title, titles[i]);
      EXPECT_EQ(segs[i].size, kAllOverlaySizes[i]);
      // Size equality decides here, while sizeSegments compares raw texts, so two sizes sharing a
      // text would fail.
      const bool on = segs[i].size == selected;
      EXPECT_EQ(segs[i].selected, on);
      EXPECT_EQ(segs[i].filled, on);
      EXPECT_EQ(segs[i].textColor, on ? Token::white : Token::textTertiary);
    }
  }
}

}  // namespace
}  // namespace app::present::overlay
