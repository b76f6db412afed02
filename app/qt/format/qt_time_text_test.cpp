/*
 * Checks the pattern translation and the derived styles first as plain strings, then the formatted
 * text for fixed instants in chosen locales and zones. Naming both for each formatter keeps the
 * results independent of the machine's settings. The two instants lie on either side of a daylight
 * saving change, so Berlin's offset and zone name differ between them.
 */
#include "qt/format/qt_time_text.h"

#include <gtest/gtest.h>

namespace app::qt {
namespace {

constexpr uint64_t kWinter = 1'709'845'495'123;  // 2024-03-07 21:04:55.123 UTC, a Thursday
// The 7 milliseconds show that the fraction keeps its leading zeros, as .007.
constexpr uint64_t kSummer = 1'720'382'695'007;  // 2024-07-07 20:04:55.007 UTC

QtTimeText make(const char* locale, const char* zone) {
  return QtTimeText(QLocale(QString::fromLatin1(locale)), QTimeZone(QByteArray(zone)));
}

TEST(QtDatePattern, MapsUnicodeFieldsToQt) {
  // Unicode pattern on the left, Qt pattern on the right. The rows with apostrophes cover a quoted
  // word, an apostrophe inside quotes and bare doubled ones.
  const std::pair<const char*, const char*> rows[] = {
      {"HH:mm:ss", "HH:mm:ss"},
      {"yyyy-MM-dd HH:mm:ss.SSS zzz", "yyyy-MM-dd HH:mm:ss.zzz t"},
      {"EEE HH:mm", "ddd HH:mm"},
      {"EEEE", "dddd"},
      {"MMM d", "MMM d"},
      {"yyyy-MM-dd HH.mm", "yyyy-MM-dd HH.mm"},
      {"h:mm a", "h:mm AP"},
      {"d 'at' HH:mm", "d 'at' HH:mm"},
      {"HH 'o''clock'", "HH 'o''clock'"},
      {"''HH''", "''HH''"},
      {"yy/M", "yy/M"},
  };
  for (const auto& [icu, want] : rows) EXPECT_EQ(qtDatePattern(icu), QString::fromUtf8(want)) << icu;
}

TEST(QtDatePattern, DerivedStyles) {
  EXPECT_EQ(withSeconds("h:mm AP"), "h:mm:ss AP");
  EXPECT_EQ(withSeconds("HH:mm"), "HH:mm:ss");
  EXPECT_EQ(withSeconds("HH.mm"), "HH.mm.ss");
  // Seconds are already there, so a second ":ss" must not be added.
  EXPECT_EQ(withSeconds("HH:mm:ss"), "HH:mm:ss");
  EXPECT_EQ(abbreviatedDateFormat("dddd, MMMM d, yyyy"), "MMM d, yyyy");
  // The full stop after the day survives, since only the ", " that follows the weekday is removed.
  EXPECT_EQ(abbreviatedDateFormat("dddd, d. MMMM yyyy"), "d. MMM yyyy");
  // With the weekday last, it is the comma before it that has to go.
  EXPECT_EQ(abbreviatedDateFormat("d MMMM yyyy, dddd"), "d MMM yyyy");
}

TEST(QtTimeText, EnglishInUtcAndBerlin) {
  const auto utc = make("en_US", "UTC");
  EXPECT_EQ(utc.pattern(kWinter, "yyyy-MM-dd HH:mm:ss.SSS zzz"), "2024-03-07 21:04:55.123 UTC");
  EXPECT_EQ(utc.pattern(kWinter, "EEE HH:mm"), "Thu 21:04");
  EXPECT_EQ(utc.pattern(kWinter, "MMM d"), "Mar 7");
  EXPECT_EQ(utc.pattern(kWinter, "yyyy-MM-dd HH.mm"), "2024-03-07 21.04");
  EXPECT_EQ(utc.mediumDate(kWinter), "Mar 7, 2024");
  // Qt's English short time style: hour without zero, AM/PM after a space.
  const std::string shortTime = utc.shortTime(kWinter);
  const std::string mediumTime = utc.mediumTime(kWinter);
  // Compares the digits alone, which leaves the character before the AM/PM marker open.
  EXPECT_EQ(shortTime.substr(0, 4), "9:04") << shortTime;
  EXPECT_EQ(mediumTime.substr(0, 7), "9:04:55") << mediumTime;
  // The marker must still come last: the seconds go directly after the minutes, not at the end of
  // the pattern.
  EXPECT_EQ(mediumTime.substr(mediumTime.size() - 2), "PM") << mediumTime;
  EXPECT_EQ(utc.localDay(kWinter), (present::CivilDay{2024, 3, 7}));

  // Berlin is one hour ahead of UTC in March, so 21:04 becomes 22:04, and two hours ahead in July,
  // so 20:04 also becomes 22:04.
  const auto berlin = make("en_US", "Europe/Berlin");
  EXPECT_EQ(berlin.pattern(kWinter, "yyyy-MM-dd HH:mm:ss.SSS zzz"), "2024-03-07 22:04:55.123 CET");
  EXPECT_EQ(berlin.pattern(kSummer, "yyyy-MM-dd HH:mm:ss.SSS zzz"), "2024-07-07 22:04:55.007 CEST");
  // Two hours before midnight in UTC is already the next day in Berlin in summer.
  EXPECT_EQ(berlin.localDay(kSummer + 2 * 3'600'000), (present::CivilDay{2024, 7, 8}));
  // The shifted instant is 22:04:55 in UTC, still the 7th, but 00:04:55 on the 8th in Berlin.
  EXPECT_EQ(utc.localDay(kSummer + 2 * 3'600'000), (present::CivilDay{2024, 7, 7}));
}

TEST(QtTimeText, GermanNamesAndTwentyFourHours) {
  const auto de = make("de_DE", "Europe/Berlin");
  // The full stop belongs to the German weekday abbreviation; the pattern has only a space there.
  EXPECT_EQ(de.pattern(kWinter, "EEE HH:mm"), "Do. 22:04");
  EXPECT_EQ(de.shortTime(kWinter), "22:04");
  EXPECT_EQ(de.mediumTime(kWinter), "22:04:55");
  // The stop after 7 comes from the locale's date format, and the abbreviated month is still the
  // full word, as German does not shorten it.
  EXPECT_EQ(de.mediumDate(kWinter), "7. M\u00e4rz 2024");
}

}  // namespace
}  // namespace app::qt
