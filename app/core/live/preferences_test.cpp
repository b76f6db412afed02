/*
 * Checks loading and the typed accessors against an in-memory store whose map the tests fill and
 * inspect directly. Loading is judged on two sides: the Preferences it returns and the text it
 * leaves in the store, since it rewrites what it reads. Further tests cover the setters after a
 * load, defaults that must not reach the store, and the number text format.
 */
#include "core/live/preferences.h"

#include <gtest/gtest.h>

namespace app::live {
namespace {

// Each call builds a new OverlayDefaults, so a second load on the same store sees only what was
// stored, not defaults registered earlier.
Preferences load(MemoryPreferenceStore& store) {
  OverlayDefaults d(store);
  return loadPreferences(d);
}

TEST(Preferences, FreshStartWritesNineDefaultsAndNoPositions) {
  MemoryPreferenceStore store;
  EXPECT_EQ(load(store), Preferences{});
  const std::map<std::string, std::string> expected = {
      {"overlay.size", "compact"},       {"overlay.autoHideWhenHealthy", "true"},
      {"overlay.clickThrough", "true"},  {"overlay.opacity", "1"},
      {"overlay.visible", "true"},       {"overlay.showInFullscreen", "true"},
      {"menuBar.showPing", "true"},      {"menuBar.metric", "ping"},
      {"overlay.hotkeyEnabled", "true"}};
  // Comparing the whole map also catches a key too many, such as a position written without a
  // value.
  EXPECT_EQ(store.values, expected);
}

TEST(Preferences, LoadingCases) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> stored;
    Preferences expected;
    std::map<std::string, std::string> writtenBack;  // checked keys only
  };
  Preferences none;
  none.showMenuBarPing = false;
  none.menuBarMetric = MenuBarMetric::none;
  Preferences loss;
  loss.menuBarMetric = MenuBarMetric::loss;
  // overlayPositionY stays unset because its stored text, "left", is no number; the load still
  // leaves that text in the store, as positions aren't written back.
  Preferences custom;
  custom.overlaySize = OverlaySize::expanded;
  custom.overlayOpacity = 0.05;
  custom.clickThrough = false;
  custom.overlayPositionX = 120.5;
  // The metric keeps its initial ping here, unlike in `none`, where the key is missing and the
  // switch decides.
  Preferences unknownMetric;
  unknownMetric.showMenuBarPing = false;
  const Case cases[] = {
      {"capitalised size rewritten", {{"overlay.size", "Compact"}}, {}, {{"overlay.size", "compact"}}},
      {"unknown size rewritten", {{"overlay.size", "huge"}}, {}, {{"overlay.size", "compact"}}},
      {"metric falls back to ping switch off",
       {{"menuBar.showPing", "false"}},
       none,
       {{"menuBar.metric", "none"}, {"menuBar.showPing", "false"}}},
      {"explicit metric wins over ping switch",
       {{"menuBar.metric", "loss"}, {"menuBar.showPing", "true"}},
       loss,
       {{"menuBar.metric", "loss"}}},
      {"unknown metric gives ping even with the switch off",
       {{"menuBar.metric", "Ping"}, {"menuBar.showPing", "false"}},
       unknownMetric,
       {{"menuBar.metric", "ping"}}},
      {"stored values, opacity unclamped, y not a number",
       {{"overlay.size", "expanded"},
        {"overlay.opacity", "0.05"},
        {"overlay.clickThrough", "false"},
        {"overlay.positionX", "120.5"},
        {"overlay.positionY", "left"}},
       custom,
       {{"overlay.opacity", "0.05"}, {"overlay.positionY", "left"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryPreferenceStore store;
    store.values = c.stored;
    EXPECT_EQ(load(store), c.expected);
    // operator[] adds an empty text for a missing key, so a value that was never written fails the
    // comparison.
    for (const auto& [k, v] : c.writtenBack) EXPECT_EQ(store.values[k], v) << k;
  }
}

TEST(Preferences, PositionsAndSetters) {
  MemoryPreferenceStore store;
  OverlayDefaults d(store);
  loadPreferences(d);
  d.setPosition(keys::kPositionX, 10.25);
  d.setPosition(keys::kPositionY, -300);
  EXPECT_EQ(store.values["overlay.positionX"], "10.25");
  EXPECT_EQ(d.position(keys::kPositionY), -300);
  d.setPosition(keys::kPositionX, std::nullopt);  // removed, not 0
  EXPECT_EQ(store.values.count("overlay.positionX"), 0u);
  EXPECT_EQ(load(store).overlayPositionX, std::nullopt);

  // The two switches are independent.
  d.setBool(keys::kShowPing, false);
  // The load above already stored "ping" as the metric, so turning the switch off leaves it alone.
  EXPECT_EQ(store.values["menuBar.metric"], "ping");
  d.setMenuBarMetric("loss");
  EXPECT_EQ(store.values["menuBar.showPing"], "false");

  // Registered defaults stay in memory only.
  MemoryPreferenceStore empty;
  OverlayDefaults fresh(empty);
  fresh.registerDefaults();
  // True can only come from the registered map here: the store is empty, and an unregistered key
  // would read as false.
  EXPECT_TRUE(fresh.boolValue(keys::kAutoHide));
  EXPECT_EQ(fresh.opacity(), 1.0);
  EXPECT_TRUE(empty.values.empty());
}

TEST(Preferences, NumberTextRoundTrips) {
  // The comparison is exact, with no tolerance; 1e-7 also covers exponent notation, which is its
  // shortest form.
  for (double v : {0.05, 1.0, -12.75, 1e-7, 1234567.891}) {
    EXPECT_EQ(parseNumber(formatNumber(v)), v) << v;
  }
  EXPECT_EQ(parseNumber("abc"), std::nullopt);
  EXPECT_EQ(parseNumber("1.5x"), std::nullopt);
  EXPECT_EQ(parseNumber(""), std::nullopt);
  EXPECT_EQ(parseNumber("nan"), std::nullopt);
}

}  // namespace
}  // namespace app::live
