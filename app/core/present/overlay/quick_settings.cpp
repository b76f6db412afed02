#include "core/present/overlay/quick_settings.h"

namespace app::present::overlay {

std::array<SizeSegmentLook, 3> sizeSegments(OverlaySize selected) {
  std::array<SizeSegmentLook, 3> out;
  for (std::size_t i = 0; i < out.size(); ++i) {
    OverlaySize size = kAllOverlaySizes[i];
    // Compared by raw text, as the preference stores it.
    bool on = rawText(size) == rawText(selected);
    out[i] = SizeSegmentLook{size, title(size), on, on ? Token::white : Token::textTertiary, on};
  }
  return out;
}

}  // namespace app::present::overlay
