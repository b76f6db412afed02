/*
 * Checks the section table in both directions: section to title and symbol, then title back to the
 * same section. Near misses must give nothing.
 */
#include <gtest/gtest.h>

#include "core/present/settings/section.h"

namespace app::present::settings {
namespace {

TEST(SettingsSection, TitlesSymbolsAndRawValues) {
  struct Row {
    Section section;
    std::string_view title, symbol;
  };
  const Row rows[] = {
      {Section::general, "General", "gearshape"},
      {Section::overlay, "Overlay", "rectangle.on.rectangle"},
      {Section::monitoring, "Monitoring", "waveform.path.ecg"},
      {Section::logs, "Logs", "doc.text"},
      {Section::advanced, "Advanced", "wrench.and.screwdriver"},
      {Section::about, "About", "info.circle"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(title(r.section), r.title);
    EXPECT_EQ(symbol(r.section), r.symbol);
    EXPECT_EQ(sectionFromRaw(r.title), r.section);
  }
  // Empty text, wrong case, a trailing space and an unknown word each fail, so no trimming or case
  // folding may creep into the lookup.
  for (std::string_view bad : {"", "logs", "LOGS", "Logs ", "Debug"}) {
    EXPECT_EQ(sectionFromRaw(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace app::present::settings
