/*
 * Checks the settings controls' conversions with tables of inputs and expected results: slider
 * positions, retention options, port text and text cut to a byte limit. The tables lean on
 * boundaries and malformed input, and streamed values identify a failing row.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/present/settings/controls.h"

namespace app::present::settings {
namespace {

// Model values are compared with a tolerance because a step such as 0.1 has no exact binary form;
// positions are whole numbers and must match exactly.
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
  // The rows cover a tie, values beyond either end, a value slightly off through floating-point
  // arithmetic (300.00000000000006 is still position 3) and NaN, which goes to the first position.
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
  // Every position must survive the trip to a model value and back, or a slider would jump when
  // its own value is read again. This holds only because position() rounds: a quotient just below
  // a whole number would otherwise drop one position.
  for (const SliderScale& s : {kIntervalSlider, kLossSlider, kLatencySlider, kOpacitySlider}) {
    for (int p = s.first; p <= s.last; ++p) EXPECT_EQ(s.position(s.value(p)), p);
  }
}

// The order matters as well as the content, because retentionOptionIndex returns a place in the
// array that retentionOptions builds.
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
  // Other values must not snap to a neighbour: 72 lies between 48 and 168 and still selects
  // nothing.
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
  // Both limits are tested from either side: 0 and 1, 65535 and 65536. Leading zeros are accepted
  // (0443 is 443), a blank between digits is not, and a number too long for int64_t is refused
  // like other bad text.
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

// The service refuses a name over 256 bytes and a host over 253 whole; the
// fields cut what is typed or pasted to fit, never inside a character.
TEST(SettingsFields, TextIsCutToItsLimitAtACharactersEdge) {
  // Spelled out as UTF-8 bytes because the limits count bytes, not letters.
  const std::string e = "\xC3\xA9";            // é, 2 bytes
  const std::string cat = "\xF0\x9F\x90\x88";  // 🐈, 4 bytes
  struct Row {
    std::string text;
    size_t limit;
    std::string want;
  };
  // The long mixed row is 128 + 100 + 4 = 232 bytes, under 253, so its last character stays whole.
  // In the row that is not UTF-8, the search back stops at b, which is no lead byte, so the cut
  // stays at 3.
  const Row rows[] = {
      {"abc", 3, "abc"},
      {"abcd", 3, "abc"},
      {"ab" + e, 3, "ab"},  // é would need bytes 3 and 4
      {"ab" + e, 4, "ab" + e},
      {"a" + cat + "b", 4, "a"},  // the cat needs bytes 2 to 5
      {"a" + cat + "b", 5, "a" + cat},
      {std::string(300, 'x'), kNameFieldBytes, std::string(256, 'x')},
      {std::string(128, 'x') + std::string(100, 'y') + cat, 253,
       std::string(128, 'x') + std::string(100, 'y') + cat},
      {"ab\x80\x80\x80\x80", 3, "ab\x80"},  // not UTF-8: byte by byte
  };
  for (const Row& r : rows)
    EXPECT_EQ(fitUtf8(r.text, r.limit), r.want) << r.text << " / " << r.limit;
  // A paste in the middle gives way itself; the text around it stays.
  struct Edit {
    std::string before, after;
    size_t limit;
    FittedEdit want;
  };
  // Two insertions in one edit are treated as a single changed stretch. In the row starting with
  // X, only "cd" is shared, so the 5 bytes before it must fit in 6 - 2 = 4; the 2-byte letter does
  // not, which leaves "Xab" and the cursor at 3.
  const Edit edits[] = {
      {"abcd", "abXYZcd", 6, {"abXYcd", 4}},
      {"abcd", "abcdXYZ", 5, {"abcdX", 5}},
      {"abcd", "ab" + cat + "cd", 6, {"abcd", 2}},         // the cat does not fit whole
      {"abcd", "ab" + e + "cd", 6, {"ab" + e + "cd", 6}},  // fits: as it is
      {"abcd", "Xab" + e + "cd", 6, {"Xabcd", 3}},
      {std::string(10, 'x'), std::string(12, 'y'), 5, {"yyyyy", 5}},  // all replaced
  };
  for (const Edit& ed : edits)
    EXPECT_EQ(fitEdit(ed.before, ed.after, ed.limit), ed.want) << ed.after;
  EXPECT_EQ(fieldLimitNote(256),
            "At most 256 bytes fit here (a letter beyond plain A\u2013Z takes 2 to 4); the rest "
            "was left out.");
}

// Unlike the custom port, 0 and 70000 are accepted, because only the digits are judged here. An
// empty field gives the same nothing as bad text, not a result of its own.
TEST(SettingsPorts, StreamPortTakesAnyPlainNumberAndFieldsNeverGroup) {
  EXPECT_EQ(parseStreamPort("80"), 80);
  EXPECT_EQ(parseStreamPort(" 70000 "), 70000);
  EXPECT_EQ(parseStreamPort("0"), 0);
  for (const char* bad : {"", "8,787", "87.87", "-1", "port", "99999999999999999999"}) {
    EXPECT_EQ(parseStreamPort(bad), std::nullopt) << bad;
  }
  // portText checks no range either: 70000 is written out as it stands.
  EXPECT_EQ(portText(4430), "4430");
  EXPECT_EQ(portText(70000), "70000");
  EXPECT_EQ(portText(std::nullopt), "");
}

}  // namespace
}  // namespace app::present::settings
