/*
 * Checks the text helpers with tables of inputs and exact outputs: number formatting, HTML
 * escaping and file names. The number tests dwell on values without a sensible integer or decimal
 * form, since those must end in a placeholder or an empty optional and not in a made-up figure.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "text/cformat.h"
#include "text/file_name.h"
#include "text/html_escape.h"

namespace app::text {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(CFormat, FixedAndGeneralMatchPrintfInTheCLocale) {
  struct Row {
    double value;
    int digits;
    const char* fixed;
    const char* general;
  };
  // For general, digits counts significant digits, so 99.46 with one digit becomes "1e+02" while
  // fixed gives "99.5". The value 2.5 lies exactly between two results and goes to the even one,
  // "2".
  const Row rows[] = {
      {0.5, 1, "0.5", "0.5"},       {99.46, 1, "99.5", "1e+02"}, {0.2, 2, "0.20", "0.2"},
      {0.25, 2, "0.25", "0.25"},     {1.234, 2, "1.23", "1.2"},   {5, 2, "5.00", "5"},
      {-61, 0, "-61", "-6e+01"},     {2.5, 0, "2", "2"},          {12.345, 1, "12.3", "1e+01"},
      {kNaN, 1, "nan", "nan"},       {kInf, 0, "inf", "inf"},     {-kInf, 2, "-inf", "-inf"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(fixed(r.value, r.digits), r.fixed) << r.value;
    EXPECT_EQ(general(r.value, r.digits), r.general) << r.value;
  }
}

TEST(CFormat, WholeNumbersNeverComeFromNonFiniteOrHugeValues) {
  struct Row {
    double value;
    std::optional<int64_t> cut;
    std::optional<int64_t> round;
  };
  // rounded sends halves away from zero, so -0.5 gives -1, unlike fixed. An int64_t ends near
  // 9.22e18: 9.2e18 still fits, 1e19 yields no value.
  const Row rows[] = {
      {12.9, 12, 13},      {-12.9, -12, -13},  {12.5, 12, 13},
      {-12.5, -12, -13},   {0.4, 0, 0},        {-0.5, 0, -1},
      {kNaN, {}, {}},      {kInf, {}, {}},     {-kInf, {}, {}},
      {1e19, {}, {}},      {-1e19, {}, {}},    {9.2e18, 9200000000000000000, 9200000000000000000},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(truncated(r.value), r.cut) << r.value;
    EXPECT_EQ(rounded(r.value), r.round) << r.value;
  }
  EXPECT_EQ(truncatedWith(23.9, "ms"), "23ms");
  // The unit disappears together with the number, so a missing value reads "---" and not "---ms".
  EXPECT_EQ(truncatedWith(kNaN, "ms"), "---");
  EXPECT_EQ(truncatedWith(std::optional<double>{}, "ms"), "---");
  EXPECT_EQ(truncatedWith(std::optional<double>{0.4}, "%"), "0%");
  EXPECT_EQ(fixedWith(97.46, 1, "%"), "97.5%");
  EXPECT_EQ(fixedWith(kNaN, 1, "%"), "---");
}

TEST(HtmlEscape, EscapesMarkupQuotesAndEntities) {
  struct Row {
    const char* raw;
    const char* escaped;
  };
  // Input that already looks escaped is escaped once more: "&lt;" becomes "&amp;lt;" and so
  // displays as it was typed.
  const Row rows[] = {
      {"<img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)&gt;"},
      {"a & b", "a &amp; b"},
      {"&lt;", "&amp;lt;"},
      {"say \"hi\"", "say &quot;hi&quot;"},
      {"it's", "it&#39;s"},
      {"Café – ok", "Café – ok"},
      {"", ""},
  };
  for (const auto& r : rows) EXPECT_EQ(escapeHtml(r.raw), r.escaped) << r.raw;
}

TEST(SafeFileName, DropsSeparatorsAndControlBytes) {
  using namespace std::string_literals;
  EXPECT_EQ(safeFileName("Team/Voice & <Co>"), "Team-Voice & <Co>");
  // The s suffix keeps the length; as a plain C string the input would end at the NUL after "a".
  EXPECT_EQ(safeFileName("a\0b\tc\nd\x7f"s), "abcd");
  EXPECT_EQ(safeFileName("x/y", '_'), "x_y");
  EXPECT_EQ(safeFileName("Ünïcode"), "Ünïcode");
}

}  // namespace
}  // namespace app::text
