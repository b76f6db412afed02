/*
 * Maps each settings section to its title and symbol name, and a title back to its section. The
 * way back searches with title() itself, so the two directions cannot drift apart.
 */
#include "core/present/settings/section.h"

namespace app::present::settings {

std::string_view title(Section s) {
  switch (s) {
    case Section::general: return "General";
    case Section::overlay: return "Overlay";
    case Section::monitoring: return "Monitoring";
    case Section::logs: return "Logs";
    case Section::advanced: return "Advanced";
    case Section::about: return "About";
  }
  // Reached only by a value outside the enumerators, since each case returns; symbol() falls back
  // to the same section.
  return "General";
}

std::string_view symbol(Section s) {
  switch (s) {
    case Section::general: return "gearshape";
    case Section::overlay: return "rectangle.on.rectangle";
    case Section::monitoring: return "waveform.path.ecg";
    case Section::logs: return "doc.text";
    case Section::advanced: return "wrench.and.screwdriver";
    case Section::about: return "info.circle";
  }
  return "gearshape";
}

// Changing a title also changes the text accepted here; the comparison is exact, including case
// and spaces.
std::optional<Section> sectionFromRaw(std::string_view raw) {
  for (Section s : kAllSections) {
    if (title(s) == raw) return s;
  }
  return std::nullopt;
}

}  // namespace app::present::settings
