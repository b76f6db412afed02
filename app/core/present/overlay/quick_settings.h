// The popover's "OVERLAY" section: its texts and the size switch's look.
#pragma once

#include <array>
#include <string_view>

#include "core/appmodel/types.h"
#include "core/present/tokens.h"

namespace app::present::overlay {

inline constexpr std::string_view kQuickSettingsHeader = "OVERLAY";
inline constexpr std::string_view kSizeRowTitle = "Size";

struct SettingRowText {
  std::string_view title;
  std::string_view caption;
};
inline constexpr SettingRowText kAutoHideRow{"Auto-hide when healthy", "Returns the instant trouble starts"};
inline constexpr SettingRowText kClickThroughRow{"Click-through",
                                                 "Mouse passes through to the app underneath"};

// One segment of the size switch: the selected one is white on the accent,
// the others tertiary text on nothing.
struct SizeSegmentLook {
  OverlaySize size = OverlaySize::compact;
  std::string_view title;  // "Tiny", "Compact", "Expanded"
  bool selected = false;
  Token textColor = Token::textTertiary;
  bool filled = false;  // with Token::accent behind it
  bool operator==(const SizeSegmentLook&) const = default;
};
std::array<SizeSegmentLook, 3> sizeSegments(OverlaySize selected);

struct QuickSettingsMetrics {
  static constexpr int padH = 16, padTop = 12, padBottom = 14, spacing = 12;
  static constexpr double headerPx = 10, titlePx = 13, captionPx = 11;
  static constexpr int captionSpacing = 1;
  static constexpr double segmentPx = 11.5;
  static constexpr int segmentPadH = 10, segmentPadV = 4, segmentSpacing = 2, switchPad = 2;
  static constexpr double switchRadius = 8, segmentRadius = 6;
};

}  // namespace app::present::overlay
