/*
 * Checks the number formats, the HTML escaping and the file-name rule against tables of inputs and
 * expected texts. The functions under test depend on their arguments alone, so the tests share
 * nothing but two constants and can run in any order. Most loops print the input beside a failed
 * check, which tells the row at fault. The file-name tests also feed results back in, because a
 * cleaned name has to survive a second pass unchanged.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/text/cformat.h"
#include "core/text/file_name.h"
#include "core/text/html_escape.h"
#include "util/utf8.h"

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
  // The digits count as decimals for fixed() but as significant digits for general(), so 99.46
  // with 1 gives "99.5" and "1e+02". 2.5 with 0 gives "2" because an exact tie goes to the even
  // digit.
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
  // The two results part at halves and fractions: -0.5 cuts to 0 but rounds to -1. 9.2e18 lies
  // just below 2^63, about 9.223e18, and still converts, while 1e19 does not.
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
  EXPECT_EQ(truncatedWith(kNaN, "ms"), "---");
  EXPECT_EQ(truncatedWith(std::optional<double>{}, "ms"), "---");
  EXPECT_EQ(truncatedWith(std::optional<double>{0.4}, "%"), "0%");
  EXPECT_EQ(fixedWith(97.46, 1, "%"), "97.5%");
  EXPECT_EQ(fixedWith(kNaN, 1, "%"), "---");
  // An average over no reply comes as 0: no figure, not "0ms".
  EXPECT_EQ(averageLatencyWith(25.9, "ms"), "25ms");
  // Only 0 and below count as no answer; a real average under one millisecond still shows a
  // figure.
  EXPECT_EQ(averageLatencyWith(0.4, "ms"), "0ms");
  EXPECT_EQ(averageLatencyWith(0, "ms"), "\u2014");
  EXPECT_EQ(averageLatencyWith(kNaN, "ms"), "---");
}

TEST(HtmlEscape, EscapesMarkupQuotesAndEntities) {
  struct Row {
    const char* raw;
    const char* escaped;
  };
  // The third row holds an entity already, and its ampersand is escaped again: unlike
  // safeFileName, a second pass changes the text, so a value must be escaped once.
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

TEST(SafeFileName, KeepsWhatIsSafeAndNothingADialogOrTheFileSystemWouldMisread) {
  using namespace std::string_literals;
  struct Row {
    std::string data;
    std::string saved;  // between "Korvanelle-" and "-recap.png"
  };
  // The head already stands in the name when the data is added, so leading dots and dashes in the
  // data are kept: "../..\" becomes ".-.-", each pair of dots shrinking to one. The row with a NUL
  // needs the s suffix, or the string would end there, and its literals are split so that a hex
  // escape does not swallow the letter after it.
  const Row rows[] = {
      {"Team/Voice & <Co>", "Team-Voice & -Co-"},
      {"Say \"hi\"", "Say hi"},
      {"a\\b:c*d?e|f", "a-b-c-d-e-f"},
      {"a\0b\tc\nd\x7f" "e\xc2\x85" "f"s, "abcdef"},
      {"\xe2\x80\xae" "gnp.exe \xe2\x81\xa8x\xe2\x81\xa9\xe2\x80\x8f", "gnp.exe x"},
      {"bad\xff\xc3 bytes", "bad bytes"},
      {"a   b....c . d", "a b.c . d"},
      {"../..\\", ".-.-"},
      {"\xc3\x9cn\xc3\xaf" "code \xd7\xa2\xd7\x91\xd7\xa8\xd7\x99\xd7\xaa \xf0\x9f\x8e\xae",
       "\xc3\x9cn\xc3\xaf" "code \xd7\xa2\xd7\x91\xd7\xa8\xd7\x99\xd7\xaa \xf0\x9f\x8e\xae"},
      {"it's 100% #1 ~ $HOME", "it's 100% #1 ~ $HOME"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(safeFileName("Korvanelle-", r.data, "-recap.png"), "Korvanelle-" + r.saved + "-recap.png")
        << r.data;
  }
  // A name is never hidden or taken for an option.
  EXPECT_EQ(safeFileName("", "..-- .x", ".html"), "x.html");
  // The stem "-rf *" loses its leading dash and its star becomes a dash, then ".html" is put back.
  EXPECT_EQ(safeFileName("-rf *.html"), "rf -.html");
  // Whole names keep their suffix; our own words pass unchanged, and a
  // second pass changes nothing.
  EXPECT_EQ(safeFileName("Korvanelle incident 2024-03-07 21.04.html"), "Korvanelle incident 2024-03-07 21.04.html");
  // Dashes do not collapse as spaces and dots do, so this gives "Korvanelle--x- .
  // y-2026-01-02.html".
  const std::string once = safeFileName("Korvanelle-", "<\"x\"> ..  y", "-2026-01-02.html");
  EXPECT_EQ(safeFileName(once), once);
}

TEST(SafeFileName, LongOutsideTextGivesWayAtACharacterBoundary) {
  // 2, 3 and 4 byte characters across the cut, under every alignment.
  for (const std::string unit : {"\xd7\xa2", "\xe2\x82\xac", "\xf0\x9f\x8e\xae", "a"}) {
    // The padding shifts where the characters fall against the cut, so that it lands at different
    // bytes inside them.
    for (size_t pad = 0; pad < 4; ++pad) {
      std::string label(pad, 'x');
      while (label.size() < 300) label += unit;
      const std::string tail = "-2026-01-02.html";
      const std::string name = safeFileName("Korvanelle-", label, tail);
      SCOPED_TRACE(unit + " " + std::to_string(pad));
      EXPECT_LE(name.size(), kMaxFileNameBytes);
      // Backing up to a boundary costs at most one byte less than a character. With the 4-byte
      // unit and pad 1, the 16-byte tail leaves 239 bytes; head and pad take 12, 56 whole
      // characters take 224, and the name comes to 252, above 251.
      EXPECT_GT(name.size(), kMaxFileNameBytes - unit.size());
      EXPECT_TRUE(name.ends_with(tail));
      EXPECT_EQ(name.substr(0, 11), "Korvanelle-");
      EXPECT_TRUE(zr::util::is_valid_utf8(name));
      EXPECT_EQ(safeFileName(name), name);  // the dialog's pass keeps it
    }
  }
  // A whole name too long keeps its suffix.
  const std::string whole = safeFileName(std::string(400, 'n') + ".png");
  // The suffix takes 4 of the 255 bytes, so 251 of the 400 letters remain.
  EXPECT_EQ(whole, std::string(kMaxFileNameBytes - 4, 'n') + ".png");
}

}  // namespace
}  // namespace app::text
