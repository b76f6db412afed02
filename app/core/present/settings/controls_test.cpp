#include <gtest/gtest.h>

#include <limits>

#include "core/present/settings/controls.h"

namespace app::present::settings {
namespace {

TEST(SettingsSliders, PositionsAndValues) {
  // The interval slider moves in tenths of a second; the model holds ms.
  EXPECT_NEAR(kIntervalSlider.value(3), 300, 1e-9);
  EXPECT_NEAR(kIntervalSlider.value(1), 100, 1e-9);
  EXPECT_NEAR(kIntervalSlider.value(20), 2000, 1e-9);
  struct Row {
    SliderScale scale;
    double value;
    int position;
  };
  const Row rows[] = {
      {kIntervalSlider, 200, 2},     {kIntervalSlider, 250, 3},  // halves away from zero
      {kIntervalSlider, 5000, 20},   // outside: the nearer end
      {kIntervalSlider, 40, 1},      {kIntervalSlider, 300.00000000000006, 3},
      {kLossSlider, 2, 2},           {kLossSlider, 2.4, 2},        {kLossSlider, 0, 1},
      {kLossSlider, 35, 20},         {kLatencySlider, 150, 15},    {kLatencySlider, 20, 5},
      {kLatencySlider, 1000, 50},    {kOpacitySlider, 0.625, 625}, {kOpacitySlider, 0.1, 200},
      {kOpacitySlider, 1.5, 1000},
      {kLossSlider, std::numeric_limits<double>::quiet_NaN(), 1},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.scale.position(r.value), r.position) << r.value;
  }
  for (const SliderScale& s : {kIntervalSlider, kLossSlider, kLatencySlider, kOpacitySlider}) {
    for (int p = s.first; p <= s.last; ++p) EXPECT_EQ(s.position(s.value(p)), p);
  }
}

TEST(SettingsRetention, OptionsAndTheSelectedIndex) {
  auto options = retentionOptions();
  ASSERT_EQ(options.size(), 4u);
  const char* labels[] = {"2 hours", "24 hours", "48 hours", "7 days"};
  const int64_t hours[] = {2, 24, 48, 168};
  for (size_t i = 0; i < options.size(); ++i) {
    EXPECT_EQ(options[i].label, labels[i]);
    EXPECT_EQ(options[i].hours, hours[i]);
    EXPECT_EQ(retentionOptionIndex(hours[i]), i);
  }
  for (int64_t none : {0, 1, 3, 72, 169, -2}) {
    EXPECT_EQ(retentionOptionIndex(none), std::nullopt) << none;
  }
}

TEST(SettingsPorts, CustomPortIsPlainDigitsFrom1To65535) {
  using K = PortEntry::Kind;
  struct Row {
    const char* text;
    PortEntry entry;
  };
  const Row rows[] = {
      {"443", {K::port, 443}},      {" 443\t", {K::port, 443}}, {"1", {K::port, 1}},
      {"65535", {K::port, 65535}},  {"0443", {K::port, 443}},   {"", {K::empty, std::nullopt}},
      {"   ", {K::empty, std::nullopt}},
      {"0", {K::refused, std::nullopt}},     {"65536", {K::refused, std::nullopt}},
      {"70000", {K::refused, std::nullopt}}, {"4,430", {K::refused, std::nullopt}},
      {"4.430", {K::refused, std::nullopt}}, {"4 430", {K::refused, std::nullopt}},
      {"-443", {K::refused, std::nullopt}},  {"+443", {K::refused, std::nullopt}},
      {"443a", {K::refused, std::nullopt}},  {"https", {K::refused, std::nullopt}},
      {"99999999999999999999999", {K::refused, std::nullopt}},
      {"\xd9\xa4\xd9\xa4\xd9\xa3", {K::refused, std::nullopt}},  // Arabic-Indic 443
  };
  for (const Row& r : rows) EXPECT_EQ(parseCustomPort(r.text), r.entry) << r.text;
}

TEST(SettingsPorts, StreamPortTakesAnyPlainNumberAndFieldsNeverGroup) {
  EXPECT_EQ(parseStreamPort("80"), 80);
  EXPECT_EQ(parseStreamPort(" 70000 "), 70000);
  EXPECT_EQ(parseStreamPort("0"), 0);
  for (const char* bad : {"", "8,787", "87.87", "-1", "port", "99999999999999999999"}) {
    EXPECT_EQ(parseStreamPort(bad), std::nullopt) << bad;
  }
  EXPECT_EQ(portText(4430), "4430");
  EXPECT_EQ(portText(70000), "70000");
  EXPECT_EQ(portText(std::nullopt), "");
}

}  // namespace
}  // namespace app::present::settings
