// The six sections of the settings list, in list order. The raw value is the
// title the list and the pushed panel show.
#pragma once

#include <optional>
#include <string_view>

namespace app::present::settings {

enum class Section { general, overlay, monitoring, logs, advanced, about };

inline constexpr Section kAllSections[] = {Section::general,  Section::overlay,
                                           Section::monitoring, Section::logs,
                                           Section::advanced, Section::about};

// "General", "Overlay", "Monitoring", "Logs", "Advanced", "About".
std::string_view title(Section s);
// The list row's symbol name.
std::string_view symbol(Section s);
// Exactly one of the six titles; nothing for any other text.
std::optional<Section> sectionFromRaw(std::string_view raw);

}  // namespace app::present::settings
